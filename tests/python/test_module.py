# The quvo module against quvo-tool: every operation of the table gives the
# same planes bit for bit, the analyses the same columns and values, the
# writers the same files; refusals raise with quvo-tool's words; the planes
# are views; threads work side by side.
import os
import subprocess
import sys
import threading

import numpy
import pytest

import quvo
from conftest import TOOL, raw_plane, run_tool


def same_bits(a, b):
    a = numpy.ascontiguousarray(a)
    b = numpy.ascontiguousarray(b)
    return a.shape == b.shape and a.dtype == b.dtype and numpy.array_equal(a.view(numpy.uint8), b.view(numpy.uint8))


def inside(arg):
    """A value inside an argument's declared range: its default, else a small one."""
    if arg["default"] is not None:
        return arg["default"]
    return {"x": 10, "y": 20, "width": 33, "height": 21, "u": 7.5, "v": -3, "radius": 2.5}[arg["name"]]


def samples(inputs):
    """One call per operation of the table: (word for quvo-tool, Python arguments)."""
    for row in quvo._quvo._operations():
        args = row["arguments"]
        if len(args) == 1 and args[0]["type"] == "file":
            yield row["word"], "mask:" + str(inputs["mask"]), [inputs["mask_array"]]
            continue
        values = [inside(a) for a in args]
        values = [int(v) if a["type"] == "whole" else float(v) for a, v in zip(args, values)]
        text = [str(int(v)) if float(v).is_integer() else repr(v) for v in values]
        word = row["word"] + ("" if not values else ":" + ",".join(text))
        yield row["word"], word, values


@pytest.mark.parametrize("source", ["tiff16", "png8", "lattice"])
def test_every_operation_equals_quvo_tool_bit_for_bit(inputs, tmp_path, source):
    path = inputs[source]
    image = quvo.read(path)
    for word, tool_word, values in samples(inputs):
        if source == "lattice" and word == "mask":
            continue  # the mask is of the other inputs' size
        # On a spectrum where the operation reads one, else on the image.
        before = ["fft"] if word in ("powerdb", "phase", "ifft") else []
        start = image.apply(" ".join(before)) if before else image
        real, cplx = tmp_path / (word + ".f32"), tmp_path / (word + ".c8")
        status, _, err = run_tool(path, *before, tool_word, "--real", real, "--complex", cplx)
        if status != 0:
            # What quvo-tool refuses (bragg where no lattice shows), Python refuses in its words.
            with pytest.raises(quvo.Error) as caught:
                getattr(start, word)(*values)
            assert str(caught.value) == err.splitlines()[-1].removeprefix("quvo-tool: "), word
            continue
        result = getattr(start, word)(*values)
        assert same_bits(result.real, raw_plane(real, result.width, result.height)), word
        assert same_bits(result.complex, raw_plane(cplx, result.width, result.height, True)), word
        # The byte plane as -o writes it.
        png = tmp_path / (word + ".png")
        assert run_tool(path, *before, tool_word, "-o", png)[0] == 0
        assert same_bits(result.bytes, quvo.read(png).bytes), word


def test_apply_takes_quvo_tools_words_and_chains_the_caption(inputs):
    image = quvo.read(inputs["tiff16"])
    chained = image.apply("hann crop:3,4,64,50 gauss:1.5 fft")
    by_methods = image.hann().crop(3, 4, 64, 50).gauss(1.5).fft()
    assert same_bits(chained.real, by_methods.real)
    assert chained.caption == "lattice16.tif:Hann:Crop(3,4,64,50):Gauss(1.5):FFT" == by_methods.caption
    assert image.apply("mask:" + str(inputs["mask"])).caption.endswith(":mask")
    masked_file = image.apply("mask:" + str(inputs["mask"]))
    assert same_bits(masked_file.real, image.mask(inputs["mask_array"]).real)


def read_csv(path):
    return numpy.genfromtxt(path, delimiter=",", names=True)


@pytest.mark.parametrize("call, option", [
    (lambda i: i.peaks(count=7), ["--peaks", "{out}", "--peak-count", "7"]),
    (lambda i: i.radial(), ["--radial", "{out}"]),
    (lambda i: i.line(1, 2.5, 80, 60), ["--line", "1,2.5,80,60", "{out}"]),
    (lambda i: i.histogram(), ["--histogram", "{out}"]),
    (lambda i: i.value_histogram(bins=17), ["--value-histogram", "{out}", "--bins", "17"]),
])
@pytest.mark.parametrize("pixel", [None, "0.5nm"])
def test_analyses_have_quvo_tools_columns_and_values(inputs, tmp_path, call, option, pixel):
    out = tmp_path / "a.csv"
    size = ["--pixel-size", pixel] if pixel else []
    status, _, err = run_tool(inputs["tiff16"], "hann", *size, *[o.replace("{out}", str(out)) for o in option])
    assert status == 0, err
    image = quvo.read(inputs["tiff16"]) if not pixel else quvo.Image(
        quvo.read(inputs["tiff16"]).real.astype(numpy.uint16), pixel_size=0.5, unit="nm")
    table = call(image.hann())
    expected = read_csv(out)
    assert table.dtype.names == expected.dtype.names
    for name in table.dtype.names:
        numpy.testing.assert_array_equal(table[name].astype(float), expected[name], err_msg=name)


def test_lattice_psd_and_strain_are_quvo_tools(inputs, tmp_path):
    path = inputs["lattice"]
    assert run_tool(path, "--lattice", tmp_path / "l.csv", "--psd", tmp_path / "p.csv",
                    "--strain", tmp_path / "s", "--gpa-sigma", "2")[0] == 0
    image = quvo.read(path)
    for table, csv in [(image.lattice(), "l.csv"), (image.psd(), "p.csv")]:
        expected = numpy.genfromtxt(tmp_path / csv, delimiter=",", names=True, dtype=None, encoding="ascii")
        assert table.dtype.names == expected.dtype.names
        for name in table.dtype.names:
            numpy.testing.assert_array_equal(table[name], expected[name], err_msg=name)
    maps = image.strain(sigma=2)
    assert list(maps) == ["exx", "eyy", "exy", "rotation"]
    for name, map_image in maps.items():
        map_image.save_real(str(tmp_path / ("py_" + name + ".tif")))
        assert (tmp_path / ("py_" + name + ".tif")).read_bytes() == (tmp_path / ("s_" + name + ".tif")).read_bytes()
    with pytest.raises(quvo.ArgumentError) as caught:
        quvo.read(inputs["tiff16"]).lattice()  # one cosine: one pair of spots
    assert str(caught.value) == tool_message(inputs["tiff16"], "--lattice", tmp_path / "x.csv").replace(
        str(inputs["tiff16"]), "lattice16.tif")


def test_stats_is_a_dict_of_quvo_tools_row(inputs, tmp_path):
    out = tmp_path / "s.csv"
    assert run_tool(inputs["png8"], "--stats", out)[0] == 0
    expected = read_csv(out)
    stats = quvo.read(inputs["png8"]).stats()
    assert list(stats) == ["count", "mean", "sd", "min", "max", "sum", "non_finite"]
    assert isinstance(stats["count"], int) and isinstance(stats["non_finite"], int)
    for name, value in stats.items():
        assert value == expected[name], name


@pytest.mark.parametrize("method, option, name", [
    ("save", "-o", "out.png"), ("save", "-o", "out.tif"), ("save", "-o", "out.bmp"), ("save", "-o", "out.img"),
    ("save_real", "--real", "out.tif"), ("save_real", "--real", "out.fits"), ("save_real", "--real", "out.f32"),
    ("save_complex", "--complex", "out.c8"),
])
def test_writers_write_what_quvo_tool_writes(inputs, tmp_path, method, option, name):
    (tmp_path / "tool").mkdir()
    (tmp_path / "py").mkdir()
    status, _, err = run_tool(inputs["tiff16"], "gauss:2", option, tmp_path / "tool" / name)
    assert status == 0, err
    getattr(quvo.read(inputs["tiff16"]).gauss(2.0), method)(str(tmp_path / "py" / name))
    for written in sorted((tmp_path / "tool").iterdir()):
        assert written.read_bytes() == (tmp_path / "py" / written.name).read_bytes(), written.name


@pytest.mark.parametrize("look, options", [
    ({}, []), ({"colormap": "inferno"}, ["--colormap", "inferno"]),
    ({"range": (19000, 26000)}, ["--range", "19000,26000"]), ({"range": "auto", "colormap": "viridis"},
                                                             ["--range", "auto", "--colormap", "viridis"]),
])
def test_export_view_is_quvo_tools_view(inputs, tmp_path, look, options):
    assert run_tool(inputs["tiff16"], "--view", tmp_path / "tool.png", *options)[0] == 0
    quvo.read(inputs["tiff16"]).export_view(str(tmp_path / "py.png"), **look)
    assert (tmp_path / "tool.png").read_bytes() == (tmp_path / "py.png").read_bytes()
    # Color1 keeps its colours.
    assert run_tool(inputs["png8"], "color1", "--view", tmp_path / "c1.png")[0] == 0
    quvo.read(inputs["png8"]).color1().export_view(str(tmp_path / "c1py.png"))
    assert (tmp_path / "c1.png").read_bytes() == (tmp_path / "c1py.png").read_bytes()


def tool_message(*args, env=None):
    """quvo-tool's own report (after any of the library's 'quvo: ' lines)."""
    status, _, err = run_tool(*args, env=env)
    assert status != 0
    return [line for line in err.splitlines() if line.startswith("quvo-tool: ")][-1].removeprefix("quvo-tool: ")


def test_files_quvo_tool_refuses_raise_its_message_as_os_errors(inputs, tmp_path):
    bad = tmp_path / "bad.png"
    bad.write_bytes(b"\x89PNG\r\n\x1a\n" + b"\0" * 20)
    for path in [tmp_path / "missing.png", bad, inputs["dir"]]:
        with pytest.raises(quvo.FileError) as caught:
            quvo.read(path)
        assert isinstance(caught.value, OSError) and isinstance(caught.value, quvo.Error)
        assert str(caught.value) == tool_message(path), path
    with pytest.raises(OSError) as caught:
        quvo.read(inputs["png8"]).save(str(tmp_path / "no" / "such" / "dir.png"))
    assert str(caught.value) == tool_message(inputs["png8"], "-o", tmp_path / "no" / "such" / "dir.png")


def test_values_outside_their_declared_range_raise_value_errors_naming_them(inputs):
    image = quvo.read(inputs["png8"])
    cases = [
        (lambda: image.gauss(0), "gauss: a sigma must be a finite number above 0 (sigma=0; sigma is a finite number > 0)"),
        (lambda: image.highpass(float("inf")), "sigma is a finite number > 0"),
        (lambda: image.bandpass(3, 2), "bandpass: the first sigma must be smaller than the second"),
        (lambda: image.crop(0, 0, 0, 5), "crop: the width and height must be at least 1 (width=0; width is a whole "
                                         "number >= 1)"),
        (lambda: image.notch(1, 2, -1), "radius is a finite number > 0"),
        (lambda: image.crop(90, 0, 10, 10), "crop:90,0,10,10: the region does not lie on the 96 x 75 image"),
        (lambda: image.zoom(96, 5), "zoom:96,5: the point lies outside the 96 x 75 image"),
        (lambda: image.mask(numpy.ones((5, 5))), "mask: the mask is 5 x 5, the image 96 x 75; they must be the "
                                                 "same size"),
        (lambda: image.apply("gauss:0"), "gauss:0: a sigma must be a finite number above 0"),
        (lambda: image.apply("blur"), "unknown operation blur"),
        (lambda: image.peaks(count=0), "peaks: count must be a whole number of at least 1: 0"),
        (lambda: image.line(0, 0, 96, 0), "line: an end lies outside the 96 x 75 image (x 0 .. 95, y 0 .. 74)"),
        (lambda: image.export_view("v.bmp"), "its name must end in .png"),
        (lambda: quvo.read(inputs["png8"], frame=0), "read: frame must be a whole number of at least 1: 0"),
        (lambda: quvo.set_threads(0), "set_threads: n must be a count from 1 to 1024"),
    ]
    for call, message in cases:
        with pytest.raises(ValueError) as caught:
            call()
        assert isinstance(caught.value, quvo.Error)
        assert message in str(caught.value)
    # quvo-tool says the same of the same words.
    for word in ["gauss:0", "bandpass:3,2", "crop:0,0,0,5"]:
        with pytest.raises(quvo.ArgumentError) as caught:
            image.apply(word)
        assert str(caught.value) == tool_message(inputs["png8"], word)


# Sigmas as lengths on an image of 0.15 x 0.3 nm pixels: they are pixels of its width.
LENGTHS = [
    (lambda i: i.gauss("0.4nm"), "gauss:0.4nm"),
    (lambda i: i.gauss(sigma="4.5A"), "gauss:4.5A"),
    (lambda i: i.highpass("0.0006um"), "highpass:0.0006um"),
    (lambda i: i.bandpass("0.2nm", 6), "bandpass:0.2nm,6"),
    (lambda i: i.bandpass(0.5, "1.5e-9m"), "bandpass:0.5,1.5e-9m"),
]


def test_sigmas_given_as_lengths_are_quvo_tools_bit_for_bit(inputs, tmp_path):
    path = inputs["tiff16"]
    image = quvo.Image(quvo.read(path).real.astype(numpy.uint16), pixel_size=(0.15, 0.3), unit="nm")
    for call, word in LENGTHS:
        real, cplx = tmp_path / "r.f32", tmp_path / "c.c8"
        status, _, err = run_tool(path, "--pixel-size", "0.15,0.3nm", word, "--real", real, "--complex", cplx)
        assert status == 0, err
        for result in [call(image), image.apply(word)]:
            assert same_bits(result.real, raw_plane(real, 96, 75)), word
            assert same_bits(result.complex, raw_plane(cplx, 96, 75, True)), word
    # The caption says the sigma the filter ran with.
    assert image.gauss("0.3nm").caption == "array:Gauss(2)"


def test_lengths_are_refused_in_quvo_tools_words(inputs):
    plain = quvo.read(inputs["png8"])
    sized = quvo.Image(inputs["grey"], pixel_size=0.15, unit="nm")
    cases = [
        # No pixel size to turn a length into pixels.
        (plain, lambda i: i.gauss("0.4nm"), "gauss:0.4nm", []),
        (plain, lambda i: i.bandpass(1, "2nm"), "bandpass:1,2nm", []),
        # In pixels the first sigma is no longer the smaller.
        (sized, lambda i: i.bandpass("1nm", 2), "bandpass:1nm,2", ["--pixel-size", "0.15nm"]),
        (sized, lambda i: i.gauss("0.4pc"), "gauss:0.4pc", ["--pixel-size", "0.15nm"]),
        (sized, lambda i: i.gauss("-1nm"), "gauss:-1nm", ["--pixel-size", "0.15nm"]),
    ]
    for image, call, word, size in cases:
        expected = tool_message(inputs["png8"], *size, word)
        for refused in [lambda: call(image), lambda: image.apply(word)]:
            with pytest.raises(quvo.ArgumentError) as caught:
                refused()
            assert str(caught.value) == expected, word
    # A text that is no length, or a length where pixels alone are taken.
    for call in [lambda: sized.gauss("2"), lambda: sized.gauss(""), lambda: sized.crop("1nm", 0, 4, 4),
                 lambda: sized.notch("1nm", 0, 2)]:
        with pytest.raises(TypeError):
            call()
    assert "'0.4nm'" in quvo.Image.gauss.__doc__ and "'0.4nm'" not in quvo.Image.crop.__doc__


def test_analyses_ask_for_their_memory_before_computing(tmp_path):
    # 4000 x 2: its planes fit under the limit, the rows of its analyses do
    # not; none of them has been computed when the refusal comes (the strain
    # would otherwise say that this noise shows no lattice).
    from PIL import Image as PILImage
    wide = tmp_path / "wide.png"
    PILImage.fromarray(numpy.random.default_rng(5).integers(0, 256, (2, 4000), numpy.uint8)).save(wide)
    calls = [
        ("line(0, 0, 3999, 1)", ["--line", "0,0,3999,1", tmp_path / "l.csv"], "--line", "line"),
        ("radial()", ["--radial", tmp_path / "r.csv"], "--radial", "radial"),
        ("psd()", ["--psd", tmp_path / "p.csv"], "--psd", "psd"),
        ("peaks(count=3000)", ["--peaks", tmp_path / "k.csv", "--peak-count", "3000"], "--peaks", "peaks"),
        ("value_histogram(bins=1 << 20)", ["--value-histogram", tmp_path / "v.csv", "--bins", str(1 << 20)],
         "--value-histogram", "value_histogram"),
        ("strain()", ["--strain", tmp_path / "s"], "--strain", "strain"),
    ]
    script = "import quvo\nimage = quvo.read(%r)\n" % str(wide) + "".join(
        "try:\n    image.%s\n    print('computed')\nexcept MemoryError as e:\n    print(type(e).__name__, e)\n" % c
        for c, _, _, _ in calls)
    limit = {"QUVO_MAX_MEMORY": "400K"}
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=dict(os.environ, **limit))
    assert done.returncode == 0 and done.stderr == "", done.stderr
    expected = ["OutOfMemory " + tool_message(wide, *options, env=limit).replace(option, name)
                for _, options, option, name in calls]
    assert done.stdout.splitlines() == expected
    assert all("not enough memory for " in line for line in expected)


def test_frames_are_read_as_quvo_tools_frame_reads_them(inputs, tmp_path):
    import tifffile
    pages = tmp_path / "pages.tif"
    stack = numpy.stack([numpy.full((30, 40), 1000 * (k + 1), numpy.uint16) + numpy.arange(40, dtype=numpy.uint16)
                         for k in range(3)])
    for page in stack:
        tifffile.imwrite(pages, page, append=True)
    for frame in (1, 2, 3):
        real = tmp_path / ("f%d.f32" % frame)
        assert run_tool(pages, "--frame", frame, "--real", real)[0] == 0
        image = quvo.read(pages, frame=frame)
        assert same_bits(image.real, raw_plane(real, 40, 30)), frame
    assert same_bits(quvo.read(pages).real, quvo.read(pages, 1).real)
    for path, frame in [(pages, 4), (inputs["png8"], 2)]:
        with pytest.raises(quvo.FileError) as caught:
            quvo.read(path, frame)
        assert str(caught.value) == tool_message(path, "--frame", frame, "--real", tmp_path / "x.f32")


def test_arguments_and_arrays_of_the_wrong_type_raise_type_errors(inputs):
    image = quvo.read(inputs["png8"])
    for call in [lambda: image.crop(1.5, 0, 4, 4), lambda: image.gauss("2"), lambda: image.zoom(True, 3),
                 lambda: image.gauss(2, 3), lambda: image.notch(1, 2), lambda: quvo.Image(numpy.array([["a"]])),
                 lambda: quvo.Image(numpy.ones((3, 3), complex)), lambda: image.peaks(count=2.0)]:
        with pytest.raises(TypeError):
            call()
    for array in [numpy.ones((2, 3, 4)), numpy.ones((0, 5)), numpy.ones(7)]:
        with pytest.raises(ValueError) as caught:
            quvo.Image(array)
        assert "Image: the array" in str(caught.value)


def test_images_from_arrays_are_made_as_the_import_makes_them(inputs):
    read = quvo.read(inputs["png8"])
    made = quvo.Image(inputs["grey"])
    assert same_bits(made.real, read.real) and same_bits(made.bytes, read.bytes)
    # Deeper data: the byte plane from the smallest to the largest value.
    tiff = quvo.read(inputs["tiff16"])
    deep = quvo.Image(tiff.real.astype(numpy.uint16))
    assert same_bits(deep.real, tiff.real) and same_bits(deep.bytes, tiff.bytes)
    assert same_bits(quvo.Image(tiff.real.astype(numpy.float64)).real, tiff.real)
    sized = quvo.Image(inputs["grey"], pixel_size=(0.5, 0.25), unit="nm")
    assert sized.pixel_size == (0.5, 0.25) and sized.unit == "nm"
    assert sized.fft().unit == "1/nm"
    assert read.pixel_size is None and read.unit is None
    assert (made.width, made.height) == (96, 75)


def test_planes_are_read_only_views_of_the_images_own_memory(inputs):
    image = quvo.read(inputs["tiff16"]).fft()
    for name in ["real", "bytes", "complex"]:
        a, b = getattr(image, name), getattr(image, name)
        assert numpy.shares_memory(a, b), name
        assert not a.flags.writeable, name
        assert a.shape == (75, 96), name
        with pytest.raises(ValueError):
            a[0, 0] = 1
    assert image.real.dtype == numpy.float32 and image.bytes.dtype == numpy.uint8
    assert image.complex.dtype == numpy.complex64
    # The spectrum's complex plane is numpy's unshifted transform of its image.
    source = quvo.read(inputs["tiff16"])
    numpy.testing.assert_allclose(image.complex, numpy.fft.fft2(source.real.astype(numpy.float64)),
                                  rtol=1e-4, atol=1e-2 * float(numpy.abs(source.real).sum()) * 1e-6)
    # A view keeps its image alive after the image's last name goes.
    real = quvo.read(inputs["tiff16"]).real
    assert real.base is not None and float(real[3, 4]) == float(source.real[3, 4])


def test_threads_transform_side_by_side_with_the_same_results(inputs):
    images = [quvo.Image(numpy.roll(quvo.read(inputs["tiff16"]).real, k, axis=1)) for k in range(4)]
    alone = [i.hann().fft().gauss(1.0) for i in images]
    results = [None] * 4
    quvo.set_threads(1)
    try:
        def work(k):
            for _ in range(3):
                results[k] = images[k].hann().fft().gauss(1.0)
        workers = [threading.Thread(target=work, args=(k,)) for k in range(4)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
    finally:
        quvo.set_threads(os.cpu_count() or 1)
    for a, b in zip(alone, results):
        assert same_bits(a.real, b.real) and same_bits(a.complex, b.complex)


def test_no_call_prints_anything_and_memory_refusals_raise_memory_errors(inputs, tmp_path):
    # In a process of its own: the memory limit is read from its environment.
    script = f"""
import numpy, quvo
image = quvo.read({str(inputs['png8'])!r})
image.fft().gauss(2.0).peaks()
for call in [lambda: quvo.read({str(tmp_path / 'none.bmp')!r}), lambda: image.gauss(-1),
             lambda: quvo.read({str(inputs['dir'])!r})]:
    try:
        call()
    except quvo.Error:
        pass
try:
    image.zoom(3, 3)
except MemoryError as e:
    assert isinstance(e, quvo.Error)
    print("refused:", e)
try:
    quvo.read("pattern").peaks()  # the pattern is made, not read, so only the spectrum is asked for
except MemoryError as e:
    print("refused:", e)
"""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          env=dict(os.environ, QUVO_MAX_MEMORY="1M"))
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""
    expected = tool_message(inputs["png8"], "zoom:3,3", env={"QUVO_MAX_MEMORY": "1M"})
    peaks = tool_message("pattern", "--peaks", tmp_path / "p.csv", env={"QUVO_MAX_MEMORY": "1M"})
    assert done.stdout == "refused: " + expected + "\nrefused: " + peaks.replace("--peaks", "peaks") + "\n"


def test_the_view_asks_for_its_picture_first(tmp_path):
    view = tmp_path / "v.png"
    script = f"""
import quvo
try:
    quvo.read("pattern").export_view({str(view)!r})
except MemoryError as e:
    print(e)
"""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          env=dict(os.environ, QUVO_MAX_MEMORY="300K"))
    tool = tool_message("pattern", "--view", view, env={"QUVO_MAX_MEMORY": "300K"})
    assert done.stdout == tool.replace("--view", "export_view") + "\n"
    assert not view.exists()


def test_version_and_threads():
    assert quvo.version == subprocess.run([TOOL, "--version"], capture_output=True, text=True).stdout.split()[1]
    quvo.set_threads(3)
    assert quvo.threads() == 3
    quvo.set_threads(os.cpu_count() or 1)


def test_tiffs_are_deflated_strip_by_strip_and_read_alike_by_tifffile_pil_and_quvo(tmp_path):
    import tifffile
    from PIL import Image as PilImage
    # Several strips at every depth: 700 x 530 samples, smooth with noise on top.
    rng = numpy.random.default_rng(36)
    y, x = numpy.mgrid[0:530, 0:700]
    picture = 30000 + 20000 * numpy.sin(x / 37.0) * numpy.cos(y / 23.0) + rng.normal(0, 900, x.shape)
    source = numpy.clip(picture, 0, 65535).astype(numpy.uint16)
    tifffile.imwrite(tmp_path / "in.tif", source)
    outputs = {"bytes": "b.tif", "values": "v.tif", "real": "r.tif"}
    written = {}
    for threads, perturb in [("1", "85"), ("4", "170")]:
        run = tmp_path / threads
        run.mkdir()
        status, _, err = run_tool(tmp_path / "in.tif", "-o", run / "b.tif", "--values", run / "v.tif",
                                  "--real", run / "r.tif",
                                  env={"QUVO_THREADS": threads, "MALLOC_PERTURB_": perturb})
        assert status == 0, err
        for name in outputs.values():
            written.setdefault(name, set()).add((run / name).read_bytes())
    # The same bytes for every worker count and heap pattern: nothing undefined is written.
    assert all(len(files) == 1 for files in written.values())
    expected = {"b.tif": None, "v.tif": source, "r.tif": source.astype(numpy.float32)}
    for name, want in expected.items():
        path = tmp_path / "4" / name
        with tifffile.TiffFile(path) as tif:
            page = tif.pages[0]
            assert page.compression == tifffile.COMPRESSION.ADOBE_DEFLATE, name
            floats = page.dtype == numpy.float32
            assert page.predictor == (1 if floats else 2), name
            assert len(page.dataoffsets) > 1, name
            by_tifffile = page.asarray()
        by_pil = numpy.asarray(PilImage.open(path))
        by_quvo = quvo.read(str(path)).real
        assert by_tifffile.shape == (530, 700), name
        numpy.testing.assert_array_equal(by_pil, by_tifffile, err_msg=name)
        numpy.testing.assert_array_equal(by_quvo, by_tifffile, err_msg=name)
        if want is not None:
            assert by_tifffile.dtype == want.dtype and numpy.array_equal(by_tifffile, want), name
