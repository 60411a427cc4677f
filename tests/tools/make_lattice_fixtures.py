#!/usr/bin/env python3
"""Writes tests/fixtures/lattice/: a small strained oblique lattice and what the
lattice, Bragg filter, strain maps, autocorrelation, windows and spectral
density must give for it, computed in double precision from their
definitions with numpy.

Run from the repository's top folder: /usr/bin/python3 tests/tools/make_lattice_fixtures.py
Arrays are indexed [x, y] (shape (W, H)), as quvo's element order is; .f32
files hold float32 in that order (x * H + y).
"""
import os

import numpy as np
import tifffile

OUT = os.path.join("tests", "fixtures", "lattice")
W, H = 96, 80
# Real basis (pixels) of an oblique lattice, and a smooth displacement.
A = np.array([7.1, 1.3])
B = np.array([2.2, 8.3])


def signed(n):
    k = np.arange(n)
    return np.where(k < n - n // 2, k, k - n)


def hann(n):
    if n < 2:
        return np.ones(n)
    return 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(n) / (n - 1))


def window(n, kind, a=1.0):
    if n < 2:
        return np.ones(n)
    t = np.arange(n) / (n - 1)
    if kind == "hamming":
        return 0.54 - 0.46 * np.cos(2 * np.pi * t)
    if kind == "blackman":
        return 0.42 - 0.5 * np.cos(2 * np.pi * t) + 0.08 * np.cos(4 * np.pi * t)
    edge = np.minimum(t, 1 - t)
    w = np.ones(n)
    if a > 0:
        rise = edge < a / 2
        w[rise] = 0.5 - 0.5 * np.cos(2 * np.pi * edge[rise] / a)
    return w


def dual(p, q):
    det = p[0] * q[1] - p[1] * q[0]
    return np.array([q[1], -q[0]]) / det, np.array([-p[1], p[0]]) / det


def image():
    g1, g2 = dual(A, B)
    x = np.arange(W)[:, None].astype(float)
    y = np.arange(H)[None, :].astype(float)
    # u_x = 0.3 sin(2 pi y / H): a shear that varies along y.
    ux = 0.3 * np.sin(2 * np.pi * y / H) + 0 * x
    uy = 0.2 * np.cos(2 * np.pi * x / W) + 0 * y
    rx, ry = x - ux, y - uy
    f = 50.0
    for (h, k), amp in [((1, 0), 30.0), ((0, 1), 22.0), ((1, 1), 12.0), ((1, -1), 9.0), ((2, 0), 5.0)]:
        g = h * g1 + k * g2
        f = f + amp * np.cos(2 * np.pi * (g[0] * rx + g[1] * ry))
    rng = np.random.default_rng(31)
    f = f + rng.normal(0.0, 2.0, size=(W, H))
    return f.astype(np.float32)


def peaks(P):
    """The peak rule of --peaks on P in transform order: strict maximum over the
    8 cyclic neighbours, max(|u|, |v|) > 2, of each pair the one with v > 0 or
    v = 0 and u > 0; positions refined by a parabola through ln P."""
    around = np.full(P.shape, -np.inf)
    for dx in (-1, 0, 1):
        for dy in (-1, 0, 1):
            if dx or dy:
                around = np.maximum(around, np.roll(np.roll(P, dx, 0), dy, 1))
    u = signed(W)[:, None] + 0 * P.astype(int)
    v = signed(H)[None, :] + 0 * P.astype(int)
    top = H - H // 2
    ky = np.arange(H)[None, :] + 0 * u
    half = (ky < top) & ((v > 0) | ((v == 0) & (u > 0)))
    take = (P > around) & half & (np.maximum(abs(u), abs(v)) > 2)
    out = []
    for kx, kyy in zip(*np.nonzero(take)):
        l0 = np.log(P[kx, kyy])

        def off(lm, lp):
            d = lm - 2 * l0 + lp
            return 0.0 if d == 0 or not np.isfinite(d) else (lm - lp) / (2 * d)

        du = off(np.log(P[(kx - 1) % W, kyy]), np.log(P[(kx + 1) % W, kyy]))
        dv = off(np.log(P[kx, (kyy - 1) % H]), np.log(P[kx, (kyy + 1) % H]))
        out.append((P[kx, kyy], signed(W)[kx] + du, signed(H)[kyy] + dv))
    out.sort(key=lambda p: -p[0])
    return out


def cross(p, q):
    return p[0] * q[1] - p[1] * q[0]


def reduce(p, q):
    p, q = np.array(p, float), np.array(q, float)
    while True:
        if p @ p > q @ q:
            p, q = q, p
        mu = np.round(p @ q / (p @ p))
        if mu == 0:
            return p, q
        q = q - mu * p


def find_lattice(f):
    f = f.astype(float)
    w = np.outer(hann(W), hann(H))
    mean = (f * w).sum() / w.sum()
    P = np.abs(np.fft.fft2((f - mean) * w)) ** 2
    found = peaks(P)
    spots = []
    for power, u, v in found:
        if power < found[0][0] * 1e-3:
            break
        if any(np.hypot(u - s[1], v - s[2]) < 4 or np.hypot(u + s[1], v + s[2]) < 4 for s in spots):
            continue
        spots.append((power, u, v))
    spots.sort(key=lambda s: s[1] ** 2 + s[2] ** 2)
    p = np.array(spots[0][1:])
    q = next(np.array(s[1:]) for s in spots if abs(cross(p, s[1:])) / np.hypot(*p) > 1)
    p, q = reduce(p, q)
    # Index by increasing length, refining by weighted least squares.
    rows, targets, weights = [], [], []
    for power, u, v in spots:
        s = np.array([u, v])
        det = cross(p, q)
        h, k = np.round(cross(s, q) / det), np.round(cross(p, s) / det)
        if np.hypot(*(s - h * p - k * q)) <= 0.25:
            rows.append((h, k))
            targets.append(s)
            weights.append(power)
            M = np.array(rows)
            Wt = np.array(weights)
            N = M.T @ (M * Wt[:, None])
            if np.linalg.det(N) > 1e-9 * N[0, 0] * N[1, 1]:
                G = np.linalg.solve(N, M.T @ (np.array(targets) * Wt[:, None]))
                p, q = G[0], G[1]
    g1, g2 = p / [W, H], q / [W, H]
    a, b = dual(g1, g2)
    a, b = reduce(a, b)
    if a @ b < 0:
        b = -b
    if a[0] < 0 or (a[0] == 0 and a[1] > 0):
        a, b = -a, -b
    g1, g2 = dual(a, b)
    gamma = np.degrees(np.arccos(a @ b / np.hypot(*a) / np.hypot(*b)))
    return dict(a=a, b=b, g1=g1, g2=g2, gamma=gamma, spots=len(rows))


def lattice_points(g1, g2):
    p, q = g1 * [W, H], g2 * [W, H]
    pts = []
    for h in range(-40, 41):
        for k in range(-40, 41):
            g = h * p + k * q
            if -(W // 2) <= g[0] <= W - W // 2 - 1 and -(H // 2) <= g[1] <= H - H // 2 - 1:
                pts.append(g)
    return pts


def bragg(f, lat, R):
    u = signed(W)[:, None]
    v = signed(H)[None, :]
    M = np.zeros((W, H))
    for g in lattice_points(lat["g1"], lat["g2"]):
        M[(u - g[0]) ** 2 + (v - g[1]) ** 2 <= R * R] = 1
    return np.real(np.fft.ifft2(np.fft.fft2(f.astype(float)) * M))


def gradient_of_phase(Hg, g):
    x = np.arange(W)[:, None]
    y = np.arange(H)[None, :]
    D = Hg * np.exp(-2j * np.pi * (g[0] * x + g[1] * y))
    m = np.abs(D) ** 2
    return [np.imag(np.conj(D) * np.gradient(D, axis=ax)) / m for ax in (0, 1)]


def strain(f, lat, sigma, ref):
    F = np.fft.fft2(f.astype(float))
    u = signed(W)[:, None]
    v = signed(H)[None, :]
    grads = []
    for g in (lat["g1"], lat["g2"]):
        G = np.exp(-((u - g[0] * W) ** 2 + (v - g[1] * H) ** 2) / (2 * sigma ** 2))
        grads.append(gradient_of_phase(np.fft.ifft2(F * G), g))
    g1, g2 = lat["g1"].copy(), lat["g2"].copy()
    if ref is not None:
        X, Y, RW, RH = ref
        for gr, g in zip(grads, (g1, g2)):
            for ax in (0, 1):
                m = gr[ax][X:X + RW, Y:Y + RH].mean()
                gr[ax] = gr[ax] - m
                g[ax] += m / (2 * np.pi)
    a, b = dual(g1, g2)
    e = np.zeros((2, 2, W, H))
    for i in (0, 1):
        for j in (0, 1):
            e[i, j] = -(a[i] * grads[0][j] + b[i] * grads[1][j]) / (2 * np.pi)
    return {"exx": e[0, 0], "eyy": e[1, 1], "exy": (e[0, 1] + e[1, 0]) / 2, "rotation": (e[1, 0] - e[0, 1]) / 2}


def acf(f):
    d = f.astype(float) - f.astype(float).mean()
    r = np.real(np.fft.ifft2(np.abs(np.fft.fft2(d)) ** 2)) / (W * H)
    return np.roll(np.roll(r, W // 2, 0), H // 2, 1)


def psd_rows(f, dx):
    F = np.fft.fft2(f.astype(float))
    S = np.abs(F) ** 2 / (W * H)
    fu = signed(W)[:, None] / W
    fv = signed(H)[None, :] / H
    N = max(W, H)
    k = np.floor(N * np.sqrt(fu ** 2 + fv ** 2) + 0.5).astype(int)
    rows = []
    for b in range(k.max() + 1):
        sel = k == b
        c = sel.sum()
        m = S[sel].mean() if c else 0.0
        rows.append((b, b / N, m, c, b / N / dx, m * dx * dx))
    return rows


def save(name, a):
    np.asarray(a, dtype="<f4").tofile(os.path.join(OUT, name))


def main():
    os.makedirs(OUT, exist_ok=True)
    f = image()
    save("lattice.f32", f)
    # The same values as quvo-tool reads them: rows of constant y.
    tifffile.imwrite(os.path.join(OUT, "lattice.tif"), np.ascontiguousarray(f.T))
    lat = find_lattice(f)
    with open(os.path.join(OUT, "lattice.csv"), "w") as out:
        out.write("vector,x,y,length,direction,angle,spots\n")
        for name in ("a", "b"):
            vec = lat[name]
            out.write("%s,%.9g,%.9g,%.9g,%.9g,%.9g,%d\n" % (
                name, vec[0], vec[1], np.hypot(*vec), np.degrees(np.arctan2(-vec[1], vec[0])), lat["gamma"],
                lat["spots"]))
    save("bragg-2.5.f32", bragg(f, lat, 2.5))
    sigma = min(np.hypot(*(lat["g1"] * [W, H])), np.hypot(*(lat["g2"] * [W, H]))) / 8
    maps = strain(f, lat, sigma, None)
    for name, m in maps.items():
        save("strain-%s.f32" % name, m)
    maps = strain(f, lat, 2.0, (40, 30, 50, 46))
    for name, m in maps.items():
        save("strain-ref-%s.f32" % name, m)
    save("acf.f32", acf(f))
    for kind, a in (("hamming", 1.0), ("blackman", 1.0), ("tukey", 0.4)):
        save("%s.f32" % kind, f.astype(float) * np.outer(window(W, kind, a), window(H, kind, a)))
    with open(os.path.join(OUT, "psd-0.5nm.csv"), "w") as out:
        out.write("bin,frequency,psd,count,frequency_per_nm,psd_nm\n")
        for row in psd_rows(f, 0.5):
            out.write("%d,%.9g,%.9g,%d,%.9g,%.9g\n" % row)
    print("lattice:", lat, "default sigma:", sigma)


if __name__ == "__main__":
    main()
