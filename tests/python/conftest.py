# Shared by the module's tests: quvo-tool (QUVO_TOOL), a few small inputs
# written here, and a runner of quvo-tool that returns its status and texts.
import os
import subprocess

import numpy
import pytest
import tifffile
from PIL import Image as PILImage

TOOL = os.environ.get("QUVO_TOOL", "quvo-tool")


def run_tool(*args, env=None):
    full = dict(os.environ, **(env or {}))
    done = subprocess.run([TOOL, *map(str, args)], capture_output=True, text=True, env=full)
    return done.returncode, done.stdout, done.stderr


def raw_plane(path, width, height, complex_plane=False):
    """A raw plane of quvo-tool (element order x * height + y) as (height, width)."""
    values = numpy.fromfile(path, "<c8" if complex_plane else "<f4")
    return values.reshape(width, height).T


@pytest.fixture(scope="session")
def inputs(tmp_path_factory):
    """A 16-bit TIFF and an 8-bit PNG of odd, unequal extents, so that a
    transposed or shifted plane cannot pass for the right one."""
    d = tmp_path_factory.mktemp("inputs")
    rng = numpy.random.default_rng(33)
    y, x = numpy.mgrid[0:75, 0:96]
    lattice = 20000 + 9000 * numpy.cos(2 * numpy.pi * (x / 7.3 + y / 11.1)) + rng.normal(0, 800, (75, 96))
    tiff16 = d / "lattice16.tif"
    tifffile.imwrite(tiff16, numpy.clip(lattice, 0, 65535).astype(numpy.uint16))
    png8 = d / "grey8.png"
    grey = (rng.random((75, 96)) * 255).astype(numpy.uint8)
    PILImage.fromarray(grey).save(png8)
    mask = d / "mask.png"
    weights = numpy.full((75, 96), 255, numpy.uint8)
    weights[30:45, 40:56] = 0
    weights[10:14, 5:9] = 128
    PILImage.fromarray(weights).save(mask)
    lattice = os.path.join(os.environ.get("QUVO_FIXTURES", ""), "lattice", "lattice.tif")
    return {"lattice": lattice, "tiff16": tiff16, "png8": png8, "mask": mask, "mask_array": weights, "grey": grey, "dir": d}
