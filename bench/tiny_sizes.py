#!/usr/bin/env python3
"""Where the bytes of the compo players go.

Usage:

    bench/tiny_sizes.py BUILD_DIR

BUILD_DIR is the main build directory (build). The players measured have the
song compressed alone (songbox-pack --compress song), so that every byte of
the player but the song is as linked: the Linux one `make tiny` leaves in
BUILD_DIR/tiny (songbox, packed from the template songbox-template), and the
Windows one that BUILD_DIR/songbox-pack makes of the same song from its
template (songbox-template.exe), written beside the analysis build. For each,
two Markdown tables:

- by section: the file's headers, each section's bytes in the file, the
  padding between them, and the song; their sum is the file's size;
- by part: start-up, imports, the C library linked in, each source folder of
  ours (the decoder of the compressed song among them), the song, and headers
  and padding; their sum is the file's size too.

The players are stripped, so telling the parts apart takes a copy of each
that is not: the script configures and builds an analysis build beside them,
in BUILD_DIR/tiny-analysis/linux and BUILD_DIR/tiny-analysis/windows (the
size build with SONGBOX_TINY_ANALYSIS, which keeps symbols and debug
information, and a link map). Its sections must be the player's, at the same
addresses and of the same sizes; the script stops if not, and warns if their
bytes differ. Every byte of the player then goes to a part by its address:

- a piece of the link map belongs to the file it came from: the start files
  to start-up, import tables and stubs to imports, any other archive member
  to the C library, the linker's fill to padding;
- our own code, compiled as one at link time, goes instruction by instruction
  to the innermost source of ours its line comes from (a loader function
  inlined into main counts as the loader's); code from system headers alone
  counts as the C library's; alignment no-ops count as padding;
- our own data is cut wherever a symbol starts or ends or something refers to
  it, and each piece goes to the part whose code (or data) refers to it most;
  a piece nothing refers to is padding if it is all zeros, and "other" if not.
"""
import bisect
import collections
import dataclasses
import os
import re
import struct
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# ---- the parts, in the order the tables list them -------------------------

START_UP = 'start-up'
IMPORTS = 'imports'
C_LIBRARY = 'C library, linked in'
FOLDER_PARTS = {
    'module': 'loader (module/)',
    'sequencer': 'sequencer (sequencer/)',
    'mixer': 'mixer (mixer/)',
    'output': 'output (output/)',
    'platform': 'platform (platform/)',
    'app': 'app (app/)',
    'compress': 'decoder (compress/)',
}
SONG = 'song'
PADDING = 'headers and padding'
OTHER = 'other (source not told)'
PARTS = [START_UP, IMPORTS, C_LIBRARY, *FOLDER_PARTS.values(), SONG, PADDING, OTHER]

# The Windows player's own entry point, which stands in for the start files.
ENTRY_SOURCES = {'platform/windows/entry/process_entry.c'}

# The sections of a dynamically linked ELF program that only serve its
# imports: the interpreter's name, symbols, versions, relocations, the GOT,
# the dynamic section and the PLT (prefixes of their names).
ELF_IMPORT_SECTIONS = ('.interp', '.hash', '.gnu.hash', '.dynsym', '.dynstr', '.gnu.version',
                       '.rela', '.got', '.dynamic', '.plt')
# Lists of constructors and destructors, which the start-up code runs.
CONSTRUCTOR_LISTS = ('.init_array', '.fini_array', '.ctors', '.dtors')
# Data that a link script writes itself (the import directory's last entry,
# the ends of the constructor lists).
SCRIPT_DATA = ('BYTE', 'SHORT', 'LONG', 'QUAD')

XM_SIGNATURE = b'Extended Module: '
COMPRESSED_SONG_SIGNATURE = b'SBZ\x1a'  # compress/compressed_song.h; the uncompressed size follows


def song_record_section():
    """On Linux, the section of the song's byte count, then its bytes: named
    once, in the packer's header, on a line of its own."""
    header = ROOT / 'tools' / 'pack' / 'elf_pack.h'
    named = re.search(r'^constexpr std::string_view elfSongSection = "([^"]+)";$', header.read_text(), re.M)
    if not named:
        sys.exit(f'{header}: no line naming elfSongSection')
    return named.group(1)


SONG_RECORD_SECTION = song_record_section()
SONG_COUNT_BYTES = 4
SONG_RECORD_PADDING_LIMIT = 16    # zero bytes of alignment that may come before the record
POINTER_BYTES = 8

# The Windows player's link script (cmake/tiny_windows.ld) drops debug
# information. This one goes in after .text, ahead of that rule, and keeps the
# sections the disassembler reads line numbers from, after all the player
# loads, so that nothing the player has moves.
KEEP_DEBUG_SCRIPT = """\
SECTIONS
{
""" + ''.join(f'  .debug_{name} BLOCK(__section_alignment__) (NOLOAD) : {{ *(.debug_{name}) }}\n'
              for name in ('aranges', 'info', 'abbrev', 'line', 'line_str', 'str', 'ranges',
                           'rnglists', 'loc', 'loclists', 'frame')) + """\
}
INSERT AFTER .text;
"""


@dataclasses.dataclass
class Player:
    system: str          # its analysis build's directory name
    path: Path           # the player measured
    linked: Path         # the player as linked, which the analysis build must match
    output: str          # the analysis build's program
    tools: str           # prefix of the binutils for its format
    cmake_options: list


def players(build_dir):
    tiny = build_dir / 'tiny'
    linux_cache = tiny / 'linux' / 'CMakeCache.txt'
    if not linux_cache.exists():
        sys.exit(f'{linux_cache} is missing: build the compo players first (make tiny)')
    song = re.search(r'^SONGBOX_SONG:\w+=(.*)$', linux_cache.read_text(), re.M)
    if not song:
        sys.exit(f'{linux_cache} names no SONGBOX_SONG')
    return [
        Player('windows', build_dir / 'tiny-analysis' / 'songbox-song.exe', tiny / 'songbox-template.exe',
               'songbox-template.exe', 'x86_64-w64-mingw32-',
               [f'-DCMAKE_TOOLCHAIN_FILE={ROOT}/cmake/mingw-w64-x86_64.cmake']),
        # The same song as the player's, so that the whole image matches.
        Player('linux', tiny / 'songbox', tiny / 'songbox-template', 'songbox', '', [f'-DSONGBOX_SONG={song[1]}']),
    ], ROOT / song[1]


def pack_windows_player(player, build_dir, song):
    """Makes the Windows player measured: the template with the song compressed alone."""
    pack = build_dir / 'songbox-pack'
    if not pack.exists():
        sys.exit(f'{pack} is missing: build songbox-pack first (make)')
    player.path.parent.mkdir(parents=True, exist_ok=True)
    run([pack, '--compress', 'song', song, '-o', player.path])


def warn(message):
    print(f'tiny_sizes: warning: {message}', file=sys.stderr)


def run(command):
    result = subprocess.run([str(part) for part in command], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f'{" ".join(map(str, command))} failed:\n{result.stdout}{result.stderr}')
    return result.stdout


# ---- the analysis build -----------------------------------------------------

def build_analysis(player, build_dir):
    """Configures and builds the player's analysis copy; its program and link map."""
    directory = (build_dir / 'tiny-analysis' / player.system).resolve()
    directory.mkdir(parents=True, exist_ok=True)
    link_map = directory / f'{player.output}.map'
    linker_flags = [f'-Wl,-Map={link_map}']
    if player.system == 'windows':
        script = directory / 'keep_debug.ld'
        if not script.exists() or script.read_text() != KEEP_DEBUG_SCRIPT:
            script.write_text(KEEP_DEBUG_SCRIPT)
        linker_flags.append(f'-Wl,-T,{script}')
    print(f'tiny_sizes: building {directory}', file=sys.stderr)
    run(['cmake', '-S', ROOT, '-B', directory, '-DCMAKE_BUILD_TYPE=MinSizeRel', '-DSONGBOX_TINY=ON',
         '-DSONGBOX_TINY_ANALYSIS=ON', f'-DCMAKE_EXE_LINKER_FLAGS={" ".join(linker_flags)}',
         *player.cmake_options])
    run(['cmake', '--build', directory, '-j', os.cpu_count() or 1])
    return directory, directory / player.output, link_map


# ---- the file's layout ------------------------------------------------------

@dataclasses.dataclass
class Section:
    name: str
    address: int        # where it is loaded, the image base included
    offset: int         # in the file
    file_bytes: int     # the room it takes in the file
    content_bytes: int  # of which its contents; the rest is padding to the file alignment
    memory_bytes: int
    loaded: bool        # part of the program's image, not information about it


@dataclasses.dataclass
class Area:
    offset: int
    size: int
    label: str
    kind: str           # headers, padding, metadata, song, or section (parts told by address)
    section: Section = None


AREA_KIND_PARTS = {'headers': PADDING, 'padding': PADDING, 'metadata': PADDING, 'song': SONG}


def read_layout(data):
    """The sections of an ELF or PE file, and its areas: every byte in exactly one."""
    if data[:4] == b'\x7fELF':
        sections, areas = elf_layout(data)
    elif data[:2] == b'MZ':
        sections, areas = pe_layout(data)
    else:
        sys.exit('neither an ELF nor a PE file')
    return sections, with_padding_between(areas, len(data))


def elf_layout(data):
    elf_header_bytes = 64
    section_header_bytes = 64
    nobits = 8           # a section of zeros, which takes no room in the file
    alloc = 0x2          # a section loaded with the program
    (program_headers, section_headers, _, _, program_header_bytes, program_header_count,
     _, section_count, names_index) = struct.unpack_from('<QQIHHHHHH', data, 32)
    raw = [struct.unpack_from('<IIQQQQIIQQ', data, section_headers + index * section_header_bytes)
           for index in range(section_count)]
    names_offset = raw[names_index][4]

    def name_at(position):
        start = names_offset + position
        return data[start:data.index(b'\0', start)].decode()

    sections = []
    for name, kind, flags, address, offset, size, *_ in raw[1:]:
        file_bytes = 0 if kind == nobits else size
        sections.append(Section(name_at(name), address, offset, file_bytes, file_bytes, size, bool(flags & alloc)))
    areas = [Area(0, elf_header_bytes, 'ELF header', 'headers'),
             Area(program_headers, program_header_bytes * program_header_count, 'program headers', 'headers'),
             Area(section_headers, section_header_bytes * section_count, 'section header table', 'metadata')]
    for section in sections:
        if section.file_bytes == 0:
            continue
        area = Area(section.offset, section.file_bytes, section.name,
                    'section' if section.loaded else 'metadata', section)
        areas.extend(song_record_areas(area, data, section) if section.name == SONG_RECORD_SECTION else [area])
    return sections, areas


def song_label(data, start, end):
    """What the song's bytes from start to end are: an XM module, or one compressed."""
    if data[start:start + len(COMPRESSED_SONG_SIGNATURE)] == COMPRESSED_SONG_SIGNATURE:
        (unpacked,) = struct.unpack_from('<I', data, start + len(COMPRESSED_SONG_SIGNATURE))
        return f'{end - start:,}-byte compressed song ({unpacked:,} bytes as XM)'
    assert data[start:start + len(XM_SIGNATURE)] == XM_SIGNATURE, 'the song is neither an XM module nor compressed'
    return f'{end - start:,}-byte XM module'


def song_record_areas(area, data, section):
    """The song's record, which fills its section after a few zero bytes of
    alignment: a byte count, then the song."""
    end = area.offset + area.size
    for padding in range(SONG_RECORD_PADDING_LIMIT):
        record = area.offset + padding
        if record + SONG_COUNT_BYTES > end:
            break
        if struct.unpack_from('<I', data, record)[0] == end - record - SONG_COUNT_BYTES:
            break
        assert data[record] == 0, f'{area.label} holds no song record'
    else:
        raise AssertionError(f'{area.label} holds no song record')
    song = record + SONG_COUNT_BYTES
    return [Area(area.offset, record - area.offset, f'{area.label}: alignment before the song record', 'padding', section),
            Area(record, end - record,
                 f'song record ({area.label}): {SONG_COUNT_BYTES}-byte count + {song_label(data, song, end)}',
                 'song', section)]


def pe_layout(data):
    dos_header_bytes = 64
    pe_header_at = 0x3c              # in the MS-DOS header: where the PE signature is
    file_header_bytes = 4 + 20       # the signature and the COFF file header
    pe32_plus = 0x20b
    image_base_at = 24               # in the optional header (PE32+)
    directory_count_at = 108
    resource_directory = 2
    section_header_bytes = 40
    discardable = 0x02000000         # a section the loader does not map (debug information)
    (pe,) = struct.unpack_from('<I', data, pe_header_at)
    assert data[pe:pe + 4] == b'PE\0\0' and pe >= dos_header_bytes
    _, section_count, _, _, _, optional_bytes, _ = struct.unpack_from('<HHIIIHH', data, pe + 4)
    optional = pe + file_header_bytes
    assert struct.unpack_from('<H', data, optional)[0] == pe32_plus
    (image_base,) = struct.unpack_from('<Q', data, optional + image_base_at)
    (directory_count,) = struct.unpack_from('<I', data, optional + directory_count_at)
    resource_rva, resource_bytes = (struct.unpack_from('<II', data, optional + directory_count_at + 4 + 8 * resource_directory)
                                    if directory_count > resource_directory else (0, 0))
    table = optional + optional_bytes
    sections = []
    areas = [Area(0, pe, 'MS-DOS header and stub', 'headers'),
             Area(pe, file_header_bytes + optional_bytes, 'PE signature, file header, optional header', 'headers'),
             Area(table, section_header_bytes * section_count, 'section table', 'headers')]
    for index in range(section_count):
        name, virtual_bytes, rva, raw_bytes, raw_offset, *_, flags = struct.unpack_from(
            '<8sIIIIIIHHI', data, table + index * section_header_bytes)
        content = min(virtual_bytes, raw_bytes)
        section = Section(name.rstrip(b'\0').decode(), image_base + rva, raw_offset, raw_bytes, content,
                          virtual_bytes, not flags & discardable)
        sections.append(section)
        if raw_bytes == 0:
            continue
        if resource_bytes and rva <= resource_rva < rva + content:
            resource = raw_offset + resource_rva - rva
            song = resource_song_start(data, resource, resource + resource_bytes)
            areas += [Area(raw_offset, resource - raw_offset, f'{section.name} (before the resource)', 'section', section),
                      Area(resource, resource_bytes,
                           f'song resource (end of {section.name}): {song - resource}-byte resource tree'
                           f' + {song_label(data, song, resource + resource_bytes)}', 'song')]
            rest = raw_offset + content - (resource + resource_bytes)
            if rest:
                areas.append(Area(resource + resource_bytes, rest, f'{section.name} (after the resource)', 'section', section))
        else:
            areas.append(Area(raw_offset, content, section.name, 'section', section))
        if raw_bytes > content:
            areas.append(Area(raw_offset + content, raw_bytes - content,
                              f'{section.name}: padding to the file alignment', 'padding'))
    return sections, areas


def resource_song_start(data, start, end):
    """Where the song begins in the resources, which end with it."""
    for signature in (COMPRESSED_SONG_SIGNATURE, XM_SIGNATURE):
        found = data.find(signature, start, end)
        if found >= 0:
            return found
    raise AssertionError('the resources hold no song')


def with_padding_between(areas, file_bytes):
    """The areas in file order, with the gaps between them as padding areas."""
    complete = []
    position = 0
    for area in sorted((area for area in areas if area.size), key=lambda area: area.offset):
        assert area.offset >= position, f'{area.label} overlaps what comes before it'
        if area.offset > position:
            before = area.section.name if area.section else area.label
            complete.append(Area(position, area.offset - position, f'padding before {before}', 'padding'))
        complete.append(area)
        position = area.offset + area.size
    if position < file_bytes:
        complete.append(Area(position, file_bytes - position, 'data after the last section', 'metadata'))
    return complete


def loaded_section_at(sections, address):
    for section in sections:
        if section.loaded and section.address <= address < section.address + section.content_bytes:
            return section
    return None


def loaded_bytes(sections, data, address, size):
    section = loaded_section_at(sections, address)
    if section is None or address + size > section.address + section.content_bytes:
        return None
    start = section.offset + address - section.address
    return data[start:start + size]


def check_same_image(path, sections, data, analysis_sections, analysis_data, grown=(), replaced=()):
    """Stops unless each loaded section of the analysis build is the player's, at
    the same address and of the same size (or, for those in grown, no larger);
    warns if their bytes differ. Those in replaced (which hold the song alone)
    are not compared. Returns whether all bytes are the same."""
    same = True
    for analysed in analysis_sections:
        if not analysed.loaded or analysed.content_bytes == 0 or analysed.name in replaced:
            continue
        section = next((section for section in sections if section.name == analysed.name), None)
        fits = section is not None and section.address == analysed.address and (
            section.content_bytes >= analysed.content_bytes if analysed.name in grown
            else section.content_bytes == analysed.content_bytes)
        if not fits:
            sys.exit(f'{path}: {analysed.name} is not where the analysis build has it, or not as large'
                     f' ({analysed.content_bytes} bytes at {analysed.address:#x}); rebuild the players (make tiny)')
        ours = data[section.offset:section.offset + analysed.content_bytes]
        theirs = analysis_data[analysed.offset:analysed.offset + analysed.content_bytes]
        if ours != theirs:
            warn(f'{path}: the bytes of {analysed.name} differ from the analysis build\'s; its parts are approximate')
            same = False
    return same


# ---- the link map -----------------------------------------------------------

@dataclasses.dataclass
class Piece:
    output: str     # the output section
    name: str       # the input section, *fill*, or LONG and the like
    address: int
    size: int
    file: str       # the object it came from, an archive member as ARCHIVE(MEMBER)

    @property
    def end(self):
        return self.address + self.size


MAP_START = 'Linker script and memory map'
MAP_OUTPUT_SECTION = re.compile(r'^(\S+)')
MAP_INPUT_SECTION = re.compile(r'^ ([^\s(]+)(?:\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)(.*))?$')
# The address and size of the input section named on the line before, or of
# data the script puts there itself.
MAP_PLACED = re.compile(r'^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)(.*)$')


def read_link_map(path):
    pieces = []
    output = None
    pending = None   # an input section whose address is on the next line
    lines = path.read_text().splitlines()
    for line in lines[lines.index(MAP_START) + 1:]:
        placed = MAP_PLACED.match(line)
        if placed:
            rest = placed[3].strip()
            if pending:
                pieces.append(Piece(output, pending, int(placed[1], 16), int(placed[2], 16), rest))
            elif rest.split(' ')[0] in SCRIPT_DATA:
                pieces.append(Piece(output, rest.split(' ')[0], int(placed[1], 16), int(placed[2], 16), ''))
            # else the address and size of an output section named on the line before
            pending = None
            continue
        pending = None
        if line.startswith(' '):
            section = MAP_INPUT_SECTION.match(line)
            if section and section[2] is None:
                pending = section[1]
            elif section:
                pieces.append(Piece(output, section[1], int(section[2], 16), int(section[3], 16), section[4].strip()))
        elif line:
            output = MAP_OUTPUT_SECTION.match(line)[1]
    return [piece for piece in pieces if piece.size]


def piece_part(piece, import_files, analysis_dir):
    """The part a piece of the map belongs to by where it came from; None for our
    own code and data, compiled at link time, which are told apart later."""
    if piece.name == '*fill*':
        return PADDING
    if (piece.output.startswith(ELF_IMPORT_SECTIONS) or piece.name.startswith('.idata$')
            or piece.file in import_files):
        return IMPORTS
    if piece.name in SCRIPT_DATA:
        return IMPORTS if piece.output == '.idata' else START_UP
    if piece.name.startswith(CONSTRUCTOR_LISTS):
        return START_UP
    if '.ltrans' in piece.file:
        return None
    if '(' in piece.file:
        return C_LIBRARY
    source = object_source(piece.file, analysis_dir)
    if source is not None:
        return source_part(source, analysis_dir) or OTHER
    if Path(piece.file).name.startswith('crt'):
        return START_UP
    return OTHER


def object_source(object_file, analysis_dir):
    """The source an object of the analysis build was compiled from (one not
    compiled at link time, like the song's assembly), or None."""
    compiled = re.match(r'CMakeFiles/[^/]+\.dir/(.+)\.(o|obj)$', object_file)
    if not compiled:
        return None
    source = Path(compiled[1])
    return analysis_dir / source if is_generated_song(source) else ROOT / source


def is_generated_song(source):
    # cmake/EmbedSong.cmake writes TARGET_song.S and TARGET_song.cpp.
    return Path(source).stem.endswith('_song')


def source_part(source, analysis_dir):
    """The part a source file of ours belongs to; None for a file not ours."""
    source = Path(os.path.normpath(source))
    if source.is_relative_to(analysis_dir):
        # Generated there: the song's sources, or code GCC made up at link time
        # (its "<artificial>" file), whose source it does not tell.
        return SONG if is_generated_song(source) else OTHER
    try:
        relative = source.relative_to(ROOT)
    except ValueError:
        return None
    if relative.as_posix() in ENTRY_SOURCES:
        return START_UP
    return FOLDER_PARTS.get(relative.parts[0], OTHER)


# ---- our code: the disassembly with line numbers ----------------------------

@dataclasses.dataclass
class Instruction:
    address: int
    size: int
    text: str
    sources: list   # the files its line comes from, innermost first


DISASSEMBLY_SYMBOL = re.compile(r'^[0-9a-f]+ <.*>:$')
DISASSEMBLY_INSTRUCTION = re.compile(r'^ *([0-9a-f]+):\t([0-9a-f]{2}(?: [0-9a-f]{2})*) *(?:\t(.*))?$')
DISASSEMBLY_INLINED = re.compile(r'^inlined by (\S[^:]*):\d+(?: \(discriminator \d+\))? \(.*\)$')
DISASSEMBLY_LOCATION = re.compile(r'^(\S[^:]*):\d+(?: \(discriminator \d+\))?$')
FILL_INSTRUCTION = re.compile(r'^((data16|cs) )*nop|^xchg +%ax,%ax$')
ADDRESS_OPERAND = re.compile(r'(?:0x|#\s*(?:0x)?)([0-9a-f]+)')


def read_instructions(binary, tools):
    """Every instruction of the program's code sections, with the files of its
    line: objdump prints a line's file when it changes, and the lines it was
    inlined into before each instruction."""
    listing = run([f'{tools}objdump', '-d', '-z', '-l', '--inlines', '--insn-width=16', binary])
    innermost = None
    inlined_into = []
    for line in listing.splitlines():
        if DISASSEMBLY_SYMBOL.match(line):
            innermost, inlined_into = None, []
        elif instruction := DISASSEMBLY_INSTRUCTION.match(line):
            sources = ([innermost] if innermost else []) + inlined_into
            yield Instruction(int(instruction[1], 16), len(instruction[2].split()), (instruction[3] or '').strip(), sources)
            inlined_into = []
        elif inlined := DISASSEMBLY_INLINED.match(line):
            inlined_into.append(inlined[1])
        elif location := DISASSEMBLY_LOCATION.match(line):
            innermost, inlined_into = location[1], []


def sources_part(sources, analysis_dir):
    """The innermost source of ours; code only from system headers is the C library's."""
    for source in sources:
        part = source_part(source, analysis_dir)
        if part is not None:
            return part
    return C_LIBRARY if sources else OTHER


def attribute_code(instructions, code_pieces, ours, parts, analysis_dir):
    """Gives each instruction of the code pieces its part; returns the addresses
    each refers to, with the part of the instruction referring."""
    pieces = PieceIndex(code_pieces)
    references = []
    for instruction in instructions:
        piece = pieces.at(instruction.address)
        if piece is None:
            continue
        if FILL_INSTRUCTION.match(instruction.text):
            part = PADDING
        elif piece.address in ours:
            part = sources_part(instruction.sources, analysis_dir)
        else:
            part = parts[instruction.address]
        for address in range(instruction.address, min(instruction.address + instruction.size, piece.end)):
            parts[address] = part
        references += [(int(target, 16), part) for target in ADDRESS_OPERAND.findall(instruction.text)]
    return references


class PieceIndex:
    """Finds the piece of the map an address is in."""

    def __init__(self, pieces):
        self.starts = sorted(piece.address for piece in pieces)
        self.by_start = {piece.address: piece for piece in pieces}

    def at(self, address):
        index = bisect.bisect_right(self.starts, address) - 1
        piece = self.by_start[self.starts[index]] if index >= 0 else None
        return piece if piece is not None and address < piece.end else None

    def holds(self, address):
        return self.at(address) is not None


# ---- our data: by what refers to it -----------------------------------------

def read_symbols(binary, tools):
    """Start and size (None if not known) of each defined symbol."""
    symbols = []
    for line in run([f'{tools}nm', '-n', '-S', binary]).splitlines():
        symbol = re.match(r'^([0-9a-f]+) (?:([0-9a-f]+) )?[A-Za-z] ', line)
        if symbol:
            symbols.append((int(symbol[1], 16), int(symbol[2], 16) if symbol[2] else None))
    return symbols


def attribute_data(data_pieces, references, symbols, read, parts):
    """Cuts our data where a symbol starts or ends or something refers to it, and
    gives each stretch the part that refers to it most."""
    pieces = PieceIndex(data_pieces)
    references = [(target, source) for target, source in references if pieces.holds(target)]
    references += held_pointers(data_pieces, pieces, read)
    cuts = {piece.address for piece in data_pieces} | {target for target, _ in references}
    for start, size in symbols:
        cuts |= {address for address in (start, start + (size or 0)) if pieces.holds(address)}
    cuts = sorted(cuts)
    # (start, end) in address order; a stretch ends at the next cut or its piece's end.
    stretches = [(start, min([*cuts[index + 1:index + 2], pieces.at(start).end]))
                 for index, start in enumerate(cuts)]
    assigned = stretch_parts([start for start, _ in stretches], references)
    for start, end in stretches:
        part = assigned.get(start) or (PADDING if not any(read(start, end - start)) else OTHER)
        parts.update(dict.fromkeys(range(start, end), part))


def held_pointers(data_pieces, pieces, read):
    """References from our data to our data: the pointers it holds (aligned, as
    the compiler lays them out), each with the address holding it."""
    held = []
    for piece in data_pieces:
        first = -(-piece.address // POINTER_BYTES) * POINTER_BYTES
        for address in range(first, piece.end - POINTER_BYTES + 1, POINTER_BYTES):
            (target,) = struct.unpack('<Q', read(address, POINTER_BYTES))
            if pieces.holds(target):
                held.append((target, address))
    return held


def stretch_parts(stretch_starts, references):
    """The part of each stretch something refers to, by the most references:
    those from code first, then round by round those from data whose stretch
    has its part already."""
    referrers = collections.defaultdict(list)
    for target, source in references:
        referrers[target].append(source)
    assigned = {}
    while True:
        found = {}
        for start in stretch_starts:
            if start in assigned:
                continue
            votes = collections.Counter()
            for source in referrers[start]:
                if isinstance(source, str):
                    votes[source] += 1
                else:
                    holder = stretch_starts[bisect.bisect_right(stretch_starts, source) - 1]
                    if holder in assigned:
                        votes[assigned[holder]] += 1
            if votes:
                found[start] = max(votes, key=lambda part: (votes[part], -PARTS.index(part)))
        if not found:
            return assigned
        assigned.update(found)


# ---- every address of the analysis build -------------------------------------

def address_parts(binary, link_map, tools, analysis_dir):
    """The part of each loaded address of the analysis build."""
    data = binary.read_bytes()
    sections, _ = read_layout(data)

    def read(address, size):
        return loaded_bytes(sections, data, address, size)

    pieces = [piece for piece in read_link_map(link_map) if read(piece.address, piece.size) is not None]
    import_files = {piece.file for piece in pieces if piece.name.startswith('.idata$')}
    parts = {}
    ours = []
    for piece in pieces:
        part = piece_part(piece, import_files, analysis_dir)
        if part is None:
            ours.append(piece)
        else:
            parts.update(dict.fromkeys(range(piece.address, piece.end), part))
    code = [piece for piece in pieces if piece.name.startswith('.text')]
    references = attribute_code(read_instructions(binary, tools), code,
                                {piece.address for piece in ours}, parts, analysis_dir)
    attribute_data([piece for piece in ours if not piece.name.startswith('.text')], references,
                   read_symbols(binary, tools), read, parts)
    return parts


# ---- the tables -------------------------------------------------------------

def file_parts(areas, data, parts):
    """Bytes of the file by part, the padding part by kind of area, and the
    stretches of the file no part was told for."""
    totals = collections.Counter()
    padding = collections.Counter()
    untold = []
    for area in areas:
        if area.kind != 'section':
            totals[AREA_KIND_PARTS[area.kind]] += area.size
            padding[area.kind] += area.size
            continue
        section = area.section
        for offset in range(area.offset, area.offset + area.size):
            address = section.address + offset - section.offset
            # Bytes no input section claims are the linker's alignment fill.
            part = parts.get(address) or (PADDING if data[offset] == 0 else OTHER)
            totals[part] += 1
            padding['fill'] += part == PADDING
            if part == OTHER:
                if untold and untold[-1][1] == address:
                    untold[-1][1] += 1
                else:
                    untold.append([address, address + 1, section.name])
    return totals, padding, untold


def print_table(heading, rows, file_bytes):
    print(f'{heading}\n')
    print('| | bytes | share |')
    print('|:---|---:|---:|')
    for label, size in rows:
        print(f'| {label} | {size:,} | {100 * size / file_bytes:.1f} % |')
    print(f'| **total** | **{sum(size for _, size in rows):,}** | **100.0 %** |\n')


def report(player, build_dir):
    analysis_dir, binary, link_map = build_analysis(player, build_dir)
    data = player.path.read_bytes()
    sections, areas = read_layout(data)
    same = check_analysis(player, sections, data, binary)
    parts = address_parts(binary, link_map, player.tools, analysis_dir)

    file_bytes = len(data)
    print(f'## {player.path} ({file_bytes:,} bytes)\n')
    section_rows = [(area.label, area.size) for area in areas]
    assert sum(size for _, size in section_rows) == file_bytes
    print_table('By section (padding in rows of its own):', section_rows, file_bytes)
    empty = [section for section in sections if section.loaded and section.file_bytes == 0 and section.memory_bytes]
    if empty:
        print('No room in the file: ' + ', '.join(f'{section.name} ({section.memory_bytes:,} bytes in memory)'
                                                  for section in empty) + '.\n')

    totals, padding, untold = file_parts(areas, data, parts)
    part_rows = [(part, totals[part]) for part in PARTS]
    assert sum(size for _, size in part_rows) == file_bytes
    print_table('By part:', part_rows, file_bytes)
    print(f'Of {PADDING}: {padding["headers"] + padding["metadata"]:,} bytes of headers and information about'
          f' the file, {padding["padding"]:,} of padding between sections and to the file alignment,'
          f' {padding["fill"]:,} of alignment fill within sections.\n')
    if untold:
        largest = sorted(untold, key=lambda stretch: stretch[0] - stretch[1])[:3]
        print(f'Source not told for {totals[OTHER]:,} bytes in {len(untold)} stretch(es); the largest: '
              + ', '.join(f'{end - start} bytes at {start:#x} in {name}' for start, end, name in largest) + '.\n')
    print('The analysis build\'s sections are the player\'s, byte for byte.\n' if same else
          'The analysis build\'s sections differ from the player\'s in their bytes (see the warnings).\n')


def check_analysis(player, sections, data, binary):
    """Checks the analysis build against the player as linked and, if the song
    was packed in afterwards, against the player measured: on Windows
    songbox-pack grew its last section with the song's resource, on Linux it
    replaced the song's record (compressed, where the analysis build has the
    song as it is). Whether all bytes are the same."""
    analysis_data = binary.read_bytes()
    analysis_sections, _ = read_layout(analysis_data)
    linked = player.linked.read_bytes()
    same = check_same_image(player.linked, read_layout(linked)[0], linked, analysis_sections, analysis_data)
    if player.linked != player.path:
        same &= check_same_image(player.path, sections, data, analysis_sections, analysis_data,
                                 grown={section.name for section in sections[-1:]},
                                 replaced={SONG_RECORD_SECTION})
    return same


def main():
    if len(sys.argv) != 2:
        sys.exit(f'usage: {sys.argv[0]} BUILD_DIR')
    build_dir = Path(sys.argv[1])
    measured, song = players(build_dir)
    for player in measured:
        if player.system == 'windows':
            pack_windows_player(player, build_dir, song)
        for path in {player.path, player.linked}:
            if not path.exists():
                sys.exit(f'{path} is missing: build the compo players first (make tiny)')
        report(player, build_dir)


if __name__ == '__main__':
    main()
