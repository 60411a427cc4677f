"""quvo: grey-level images and their Fourier spectra, as numpy arrays.

    >>> import quvo
    >>> img = quvo.read("lattice16.tif")
    >>> spectrum = img.hann().fft()
    >>> peaks = spectrum.peaks(count=4)          # a numpy structured array
    >>> spectrum.real                            # float32 (height, width), no copy

Every operation of quvo-tool is a method named by its word, with the
arguments it declares (``img.gauss(2.0)``, ``img.crop(10, 20, 256, 256)``),
and ``img.apply("hann fft")`` takes quvo-tool's words. The sigmas of gauss,
highpass and bandpass are pixels, or lengths written as quvo-tool writes
them (``img.gauss("0.4nm")``) on an image with a pixel size. A refused file raises
quvo.FileError (an OSError), a refused value quvo.ArgumentError (a
ValueError), a refused memory request quvo.OutOfMemory (a MemoryError); all
are quvo.Error. Transforms and filters run without the interpreter's lock.
"""

import inspect
import numbers

import numpy

from . import _quvo
from ._quvo import ArgumentError, Error, FileError, Image, OutOfMemory, set_threads, threads, version

__all__ = ["Image", "read", "version", "set_threads", "threads", "Error", "FileError", "ArgumentError",
           "OutOfMemory"]


def read(path, frame=None):
    """Reads an image file as quvo-tool does (every input it takes; 'pattern'
    for the test pattern). frame (from 1) is one frame of a file with many
    (TIFF pages, GIF frames, FITS planes, MRC sections, DM3/DM4 planes), as
    quvo-tool's --frame; None reads the file as quvo-tool does without it."""
    if frame is None:
        return _quvo._read(str(path))
    if isinstance(frame, bool) or not isinstance(frame, numbers.Integral):
        raise TypeError("read: frame must be a whole number (int) or None, not " + type(frame).__name__)
    if frame < 1:
        raise ArgumentError("read: frame must be a whole number of at least 1: %d" % frame)
    return _quvo._read(str(path), int(frame))


# ---- one method per operation, made from the operation table -------------------------

def _checked(word, arg, value):
    """value as the argument's declared type takes it; TypeError otherwise."""
    kind = arg["type"]
    if isinstance(value, bool) or isinstance(value, (str, bytes)):
        ok = False
    elif kind == "whole":
        ok = isinstance(value, numbers.Integral)
    else:
        ok = isinstance(value, numbers.Real)
    if not ok:
        wanted = "a whole number (int)" if kind == "whole" else "a real number"
        raise TypeError("%s: %s must be %s, not %s" % (word, arg["name"], wanted, type(value).__name__))
    return float(value)


def _is_length(value):
    """A length as quvo-tool writes one: a number and its unit, '0.4nm'."""
    return bool(value) and not value[-1].isdigit() and value[-1] != "."


def _word_value(word, arg, value):
    """value as it stands in the operation's word: a length as given, a number exactly."""
    if isinstance(value, str):
        if not _is_length(value):
            raise TypeError("%s: %s must be a number of pixels or a length with its unit ('0.4nm'), not str %r"
                            % (word, arg["name"], value))
        return value
    number = _checked(word, arg, value)
    return "%d" % number if number.is_integer() else repr(number)


def _method(row):
    word = row["word"]
    args = row["arguments"]
    lengths = row["lengths"]
    params = [inspect.Parameter("self", inspect.Parameter.POSITIONAL_OR_KEYWORD)]
    for a in args:
        default = inspect.Parameter.empty if a["default"] is None else a["default"]
        params.append(inspect.Parameter(a["name"], inspect.Parameter.POSITIONAL_OR_KEYWORD, default=default))
    signature = inspect.Signature(params)
    is_mask = len(args) == 1 and args[0]["type"] == "file"

    def method(*given, **named):
        try:
            bound = signature.bind(*given, **named)
        except TypeError as e:
            raise TypeError("%s: %s" % (word, e)) from None
        bound.apply_defaults()
        self = bound.arguments["self"]
        if is_mask:
            mask = numpy.asarray(bound.arguments[args[0]["name"]])
            return self._apply(word, [], mask)
        passed = [bound.arguments[a["name"]] for a in args]
        if lengths and any(isinstance(v, str) for v in passed):
            # Lengths become pixels by the image's pixel size, read by quvo-tool's own parser.
            return self._apply_word(word + ":" + ",".join(_word_value(word, a, v) for a, v in zip(args, passed)))
        values = [_checked(word, a, v) for a, v in zip(args, passed)]
        return self._apply(word, values, None)

    method.__name__ = word
    method.__qualname__ = "Image." + word
    method.__signature__ = signature
    lines = [(row["help"] or word).replace("\n", " ")]
    if is_mask:
        lines.append("mask: a 2-D array of the image's size; M = g / 255 for 8-bit values, g / 65535 for "
                     "16-bit, the values themselves for floats (as quvo-tool's mask:FILE weighs a file)")
    else:
        lines += ["%s (%s): %s" % (a["name"], a["symbol"], a["line"].split("  ", 1)[1]) for a in args]
    if lengths:
        lines.append("A sigma may also be a length in a unit, as text: '0.4nm' (m, mm, um, nm or A), on an image "
                     "with a pixel size; it becomes pixels of the image's width, as quvo-tool's %s:0.4nm" % word)
    if row["order"]:
        lines.append(" < ".join(a["name"] for a in args))
    if row["on_image"]:
        lines.append(row["on_image"])
    lines.append("quvo-tool's word: " + row["usage"] + ". Returns a new Image.")
    method.__doc__ = "\n".join(lines)
    return method


OPERATIONS = tuple(row["word"] for row in _quvo._operations())
for _row in _quvo._operations():
    setattr(Image, _row["word"], _method(_row))
del _row


def _apply(self, words):
    """The operations in quvo-tool's words, left to right, read as quvo-tool
    reads them: img.apply("hann fft"), img.apply("gauss:0.4nm fft")."""
    return self._apply_words(str(words))


Image.apply = _apply


# ---- the analyses, as structured arrays with quvo-tool's CSV columns ------------------

_INTEGER_COLUMNS = {"bin", "count", "non_finite"}


def _is_number(text):
    try:
        float(text)
        return True
    except ValueError:
        return False


def _table(text, integers=()):
    """quvo-tool's CSV text as a structured array of its columns: whole
    counts as int64, other numbers as float64, words (the lattice's vector)
    as text."""
    lines = text.strip("\n").split("\n")
    names = lines[0].split(",")
    rows = [line.split(",") for line in lines[1:]]
    columns = []
    for i, name in enumerate(names):
        cells = [r[i] for r in rows]
        if not all(_is_number(c) for c in cells):
            columns.append((name, "U%d" % max([1] + [len(c) for c in cells]), cells))
        elif name in _INTEGER_COLUMNS or name in integers:
            columns.append((name, numpy.int64, [int(float(c)) for c in cells]))
        else:
            columns.append((name, numpy.float64, [float(c) for c in cells]))
    out = numpy.empty(len(rows), dtype=[(n, k) for n, k, _ in columns])
    for name, _, values in columns:
        out[name] = values
    return out


def _whole(name, value, least):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError("%s must be a whole number (int), not %s" % (name, type(value).__name__))
    if value < least:
        raise ArgumentError("%s must be a whole number of at least %d: %d" % (name, least, value))
    return float(value)


def _peaks(self, count=10):
    """The strongest peaks of the spectrum, as quvo-tool's --peaks (u, v,
    frequency, period, direction, power; with a pixel size period_UNIT)."""
    return _table(self._csv("peaks", [_whole("peaks: count", count, 1)]))


def _radial(self):
    """The radial power profile, as quvo-tool's --radial."""
    return _table(self._csv("radial", []))


def _line(self, x0, y0, x1, y1):
    """The line profile from (x0, y0) to (x1, y1), as quvo-tool's --line."""
    ends = [float(_checked("line", {"type": "number", "name": n}, v))
            for n, v in zip(("x0", "y0", "x1", "y1"), (x0, y0, x1, y1))]
    return _table(self._csv("line", ends))


def _histogram(self):
    """The 256 counts of the byte plane, as quvo-tool's --histogram."""
    return _table(self._csv("histogram", []), integers=("value",))


def _value_histogram(self, bins=256):
    """The finite real values in equal bins, as quvo-tool's --value-histogram."""
    return _table(self._csv("value_histogram", [_whole("value_histogram: bins", bins, 1)]))


def _stats(self):
    """count, mean, sd, min, max, sum, non_finite of the real plane's finite
    values, as quvo-tool's --stats."""
    row = _table(self._csv("stats", []))[0]
    return {name: (int(row[name]) if row.dtype[name].kind == "i" else float(row[name])) for name in row.dtype.names}


def _lattice(self):
    """The real-space basis of the lattice the spectrum shows, as quvo-tool's
    --lattice (rows a and b). Raises quvo.ArgumentError where none is found."""
    return _table(self._csv("lattice", []), integers=("spots",))


def _psd(self):
    """The radial power spectral density, as quvo-tool's --psd."""
    return _table(self._csv("psd", []))


def _strain(self, sigma=None, reference=None):
    """The strain maps by geometric phase, as quvo-tool's --strain: a dict of
    Images exx, eyy, exy and rotation. sigma (frequency steps) as
    --gpa-sigma, reference (x, y, width, height) as --gpa-reference."""
    if sigma is None:
        s = 0.0
    else:
        s = _checked("strain", {"type": "number", "name": "sigma"}, sigma)
        if not (numpy.isfinite(s) and s > 0):
            raise ArgumentError("strain: sigma must be a finite number above 0: %r" % (sigma,))
    region = [] if reference is None else [int(_whole("strain: reference", v, -2 ** 31)) for v in reference]
    return self._strain(s, region)


def _complex(self):
    """The complex plane, complex64 (height, width), a read-only view; of a
    spectrum the transform in numpy.fft.fft2's layout (frequency 0 at [0, 0])."""
    return self._complex


Image.peaks = _peaks
Image.radial = _radial
Image.line = _line
Image.histogram = _histogram
Image.value_histogram = _value_histogram
Image.stats = _stats
Image.lattice = _lattice
Image.psd = _psd
Image.strain = _strain
Image.complex = property(_complex)
