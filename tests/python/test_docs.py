# The examples of docs/python.md, run as they stand: the session on the
# lattice fixture, the dask example over a folder on dask's threaded
# scheduler against a plain loop.
import os
import re

import numpy
import pytest
import tifffile

import quvo

DOC = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "python.md")


def example(marker):
    """The fenced block after the comment that begins with marker."""
    text = open(DOC, encoding="utf-8").read()
    found = re.search(r"<!-- " + re.escape(marker) + r".*?-->\s*```python\n(.*?)```", text, re.S)
    assert found, marker
    return found.group(1)


def test_the_session_runs(inputs, tmp_path, monkeypatch):
    pytest.importorskip("matplotlib")
    import matplotlib
    matplotlib.use("Agg")
    monkeypatch.chdir(tmp_path)
    scope = {"path": inputs["lattice"]}
    exec(example("session"), scope)
    assert (tmp_path / "spectrum.png").stat().st_size > 0
    assert scope["spectrum"].caption == "lattice.tif:Hann:FFT"
    assert len(scope["peaks"]) == 6


def test_the_dask_example_on_threads_equals_a_plain_loop(tmp_path):
    pytest.importorskip("dask.bag")
    rng = numpy.random.default_rng(7)
    y, x = numpy.mgrid[0:96, 0:128]
    for k in range(8):
        period = 5 + k
        picture = 1000 + 400 * numpy.cos(2 * numpy.pi * (x * numpy.cos(k) + y * numpy.sin(k)) / period)
        tifffile.imwrite(tmp_path / ("f%d.tif" % k), (picture + rng.normal(0, 20, picture.shape)).astype(numpy.uint16))
    scope = {"folder": str(tmp_path)}
    try:
        exec(example("dask example"), scope)
    finally:
        quvo.set_threads(os.cpu_count() or 1)
    loop = [scope["strongest_period"](p) for p in scope["paths"]]
    assert len(scope["periods"]) == 8
    assert list(scope["periods"]) == loop
