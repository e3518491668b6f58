#!/usr/bin/env python3
"""Makes wide modules for the render benchmark out of narrow ones.

  widen_xm.py OUT_DIR MODULE.xm ...

Each module's channels are repeated as often as fits in 32 (an 8-channel
module becomes a 32-channel one), every cell copied into each repeat, and the
result written to OUT_DIR under the same name with "-wide" added. The
instruments and samples are copied byte for byte. So the music and the
samples are real, and the mixer has three or four times the voices to mix:
a stand-in for the big modules the corpus lacks.

with_channels(data, count) makes a copy with any channel count: channel c of
the copy plays channel c modulo the original count (a narrower copy keeps the
first channels).
"""

import os
import struct
import sys

MAX_CHANNELS = 32
HEADER_SIZE_OFFSET = 60   # the header size field, counted from here
CHANNELS_OFFSET = 68
PATTERN_COUNT_OFFSET = 70
PACKED_MASK = 0x80        # a packed cell starts with a mask byte that has this bit
FIELDS = 5                # note, instrument, volume, effect, parameter


def unpack_cells(packed, cell_count):
    cells = []
    at = 0
    while len(cells) < cell_count:
        if at >= len(packed):
            cells.append(bytes(FIELDS))
            continue
        first = packed[at]
        if first & PACKED_MASK:
            at += 1
            cell = bytearray(FIELDS)
            for field in range(FIELDS):
                if first & (1 << field):
                    cell[field] = packed[at] if at < len(packed) else 0
                    at += 1
            cells.append(bytes(cell))
        else:
            cells.append(bytes(packed[at:at + FIELDS]).ljust(FIELDS, b"\0"))
            at += FIELDS
    return cells


def pack_cells(cells):
    out = bytearray()
    for cell in cells:
        mask = sum(1 << field for field in range(FIELDS) if cell[field])
        if mask == (1 << FIELDS) - 1:
            out += cell
        else:
            out.append(PACKED_MASK | mask)
            out += bytes(value for value in cell if value)
    return bytes(out)


def channel_count(data):
    return struct.unpack_from("<H", data, CHANNELS_OFFSET)[0]


def widen(data):
    """Channels repeated as often as fits in 32; (module, channel count)."""
    count = MAX_CHANNELS // channel_count(data) * channel_count(data)
    return with_channels(data, count), count


def with_channels(data, count):
    header_size = struct.unpack_from("<I", data, HEADER_SIZE_OFFSET)[0]
    channels = channel_count(data)
    pattern_count = struct.unpack_from("<H", data, PATTERN_COUNT_OFFSET)[0]
    out = bytearray(data[:HEADER_SIZE_OFFSET + header_size])
    struct.pack_into("<H", out, CHANNELS_OFFSET, count)
    at = HEADER_SIZE_OFFSET + header_size
    for _ in range(pattern_count):
        pattern_header_size = struct.unpack_from("<I", data, at)[0]
        rows = struct.unpack_from("<H", data, at + 5)[0]
        packed_size = struct.unpack_from("<H", data, at + 7)[0]
        packed = data[at + pattern_header_size:at + pattern_header_size + packed_size]
        cells = unpack_cells(packed, rows * channels) if packed_size else [bytes(FIELDS)] * (rows * channels)
        copied = []
        for row in range(rows):
            copied += [cells[row * channels + channel % channels] for channel in range(count)]
        repacked = pack_cells(copied) if packed_size else b""
        if len(repacked) > 0xFFFF:
            raise ValueError("a pattern with that many channels does not fit the format")
        pattern_header = bytearray(data[at:at + pattern_header_size])
        struct.pack_into("<H", pattern_header, 7, len(repacked))
        out += pattern_header + repacked
        at += pattern_header_size + packed_size
    out += data[at:]
    return bytes(out)


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: widen_xm.py OUT_DIR MODULE.xm ...")
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    for path in sys.argv[2:]:
        with open(path, "rb") as module:
            wide, channels = widen(module.read())
        name = os.path.splitext(os.path.basename(path))[0] + "-wide.xm"
        with open(os.path.join(out_dir, name), "wb") as out:
            out.write(wide)
        print(f"{name}: {channels} channels")


if __name__ == "__main__":
    main()
