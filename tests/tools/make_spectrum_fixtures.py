#!/usr/bin/env python3
"""Writes tests/fixtures/spectrum/: a small lattice image, a mask, and what
quvo-tool's crop:, notch:, mask:, --peaks and --stats must give for them,
computed in double precision from the definitions with numpy.

Run from the repository's top folder: python3 tests/tools/make_spectrum_fixtures.py
Arrays are indexed [x, y] (shape (W, H)), as quvo's element order is, so that
axis 0 carries u and axis 1 carries v.
"""
import os

import cv2
import numpy as np

OUT = os.path.join("tests", "fixtures", "spectrum")
W, H = 96, 75
WAVES = [(7.3, 4.6, 60.0), (-11.7, 9.25, 40.0)]  # cycles over W and H, amplitude


def signed(n):
    k = np.arange(n)
    return np.where(k < n - n // 2, k, k - n)


def write_png(path, a):
    # cv2 wants rows of constant y.
    cv2.imwrite(path, np.ascontiguousarray(a.T.astype(np.uint8)))


def lattice():
    x = np.arange(W)[:, None]
    y = np.arange(H)[None, :]
    g = 100.0 + sum(a * np.cos(2 * np.pi * (fu * x / W + fv * y / H)) for fu, fv, a in WAVES)
    return np.clip(np.floor(g + 0.5), 0, 255)


def masked_inverse(a, m):
    return np.real(np.fft.ifft2(np.fft.fft2(a) * m))


def notch(a, U, V, R):
    u = signed(W)[:, None]
    v = signed(H)[None, :]
    stop = ((u - U) ** 2 + (v - V) ** 2 <= R ** 2) | ((u + U) ** 2 + (v + V) ** 2 <= R ** 2)
    return masked_inverse(a, np.where(stop, 0.0, 1.0))


def centred_mask(g):
    # M(u, v) = g(u + floor(W/2), v + floor(H/2)) / 255, in transform order.
    u = signed(W)[:, None] + W // 2
    v = signed(H)[None, :] + H // 2
    return g[u, v] / 255.0


def hann(a):
    wx = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(W) / (W - 1))
    wy = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(H) / (H - 1))
    return a * wx[:, None] * wy[None, :]


def peaks(a, count):
    P = np.abs(np.fft.fft2(a)) ** 2
    u = signed(W)[:, None] + np.zeros((1, H), int)
    v = signed(H)[None, :] + np.zeros((W, 1), int)
    is_peak = np.ones_like(P, bool)
    for dx in (-1, 0, 1):
        for dy in (-1, 0, 1):
            if dx or dy:
                is_peak &= P > np.roll(np.roll(P, -dx, 0), -dy, 1)
    is_peak &= np.maximum(abs(u), abs(v)) > 2
    is_peak &= (v > 0) | ((v == 0) & (u > 0))
    L = np.log(P)
    rows = []
    for kx, ky in zip(*np.nonzero(is_peak)):
        def shift(lm, l0, lp):
            d = lm - 2 * l0 + lp
            return 0.0 if d == 0 else (lm - lp) / (2 * d)
        up = u[kx, ky] + shift(L[(kx - 1) % W, ky], L[kx, ky], L[(kx + 1) % W, ky])
        vp = v[kx, ky] + shift(L[kx, (ky - 1) % H], L[kx, ky], L[kx, (ky + 1) % H])
        f = np.hypot(up / W, vp / H)
        rows.append((up, vp, f, 1 / f, np.degrees(np.arctan2(-vp, up)), P[kx, ky]))
    rows.sort(key=lambda r: -r[5])
    return rows[:count]


def stats(a):
    f = a[np.isfinite(a)]
    return (f.size, f.mean(), f.std(ddof=1), f.min(), f.max(), f.sum(), a.size - f.size)


def write_csv(path, header, rows):
    with open(path, "w") as out:
        out.write(header + "\n")
        for r in rows:
            out.write(",".join(repr(float(c)) if isinstance(c, float) else str(c) for c in r) + "\n")


def main():
    os.makedirs(OUT, exist_ok=True)
    a = lattice()
    write_png(os.path.join(OUT, "lattice.png"), a)

    # A mask that stops the second wave's spots, halves a band, and passes the rest.
    g = np.full((W, H), 255.0)
    cx, cy = W // 2, H // 2
    for fu, fv, _ in WAVES[1:]:
        for s in (1, -1):
            px, py = int(round(cx + s * fu)), int(round(cy + s * fv))
            g[px - 3:px + 4, py - 3:py + 4] = 0
    g[:, :3] = 128
    write_png(os.path.join(OUT, "mask.png"), g)

    a32 = a.astype(np.float64)
    notch_plane = notch(a32, 7.3, 4.6, 2.5)
    notch_plane.astype("<f4").tofile(os.path.join(OUT, "notch-7.3-4.6-2.5.f32"))
    masked_inverse(a32, centred_mask(g)).astype("<f4").tofile(os.path.join(OUT, "mask.f32"))

    header = "u,v,frequency,period,direction,power"
    write_csv(os.path.join(OUT, "peaks-hann.csv"), header, peaks(hann(a32), 4))
    header = "count,mean,sd,min,max,sum,non_finite"
    write_csv(os.path.join(OUT, "stats-notch.csv"), header, [stats(notch_plane)])
    write_csv(os.path.join(OUT, "stats-crop-5-7-20-16.csv"), header, [stats(a32[5:25, 7:23])])


if __name__ == "__main__":
    main()
