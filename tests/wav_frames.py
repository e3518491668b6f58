"""The audio the tests compare: frames of 16-bit stereo, at 44100 per second
unless a test chooses another rate."""

import wave

RATE = 44100                             # frames per second
CHANNELS = 2
SAMPLE_BYTES = 2
FRAME_BYTES = CHANNELS * SAMPLE_BYTES


def read_frames(path, rate=RATE):
    """The frame bytes of a WAV file, which must be 16-bit stereo at rate."""
    with wave.open(path, "rb") as wav:
        params = (wav.getnchannels(), wav.getsampwidth(), wav.getframerate())
        if params != (CHANNELS, SAMPLE_BYTES, rate):
            raise AssertionError(f"{path}: channels, sample bytes, rate {params}")
        return wav.readframes(wav.getnframes())


def frame_count(data):
    return len(data) // FRAME_BYTES


def first_sounding_frame(data):
    stripped = data.lstrip(b"\0")
    return None if not stripped else (len(data) - len(stripped)) // FRAME_BYTES


def last_sounding_frame(data):
    stripped = data.rstrip(b"\0")
    return None if not stripped else (len(stripped) - 1) // FRAME_BYTES
