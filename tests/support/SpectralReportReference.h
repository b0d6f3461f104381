#pragma once

// The spectral report's band statistics in numpy, for tests and benchmarks to run through
// /usr/bin/python3: band_row(x, rate, bands, codes) gives, per band (low, high) in order,
// the values of the index codes ("PI", "P", "SP", "%", "dom", "sum", "avg", "amp",
// "ampMax") of the amplitude spectrum 2|X|/n of x zero-padded to a power of two, and of
// the band-limited signal of the band's bins.

inline const char* const SpectralReportReference = R"PY(
import numpy as np

def band_row(x, rate, bands, codes):
    x = np.asarray(x, dtype=float); n = len(x); N = 1 << (n - 1).bit_length()
    X = np.fft.fft(x, N); A = 2 * np.abs(X) / n; df = rate / N
    klo = [int(np.ceil(lo / df)) for lo, hi in bands]
    khi = [int(np.floor(hi / df)) for lo, hi in bands]
    lo = min([int(0.5 / df)] + klo); hi = max([int(60 / df)] + khi)
    S = A[lo:hi + 1].sum(); T = (A[lo:hi + 1] ** 2).sum()
    row = []
    for (blo, bhi), a, b in zip(bands, klo, khi):
        seg = A[a:b + 1]; s = seg.sum(); q = (seg ** 2).sum()
        dom = (a + int(np.argmax(seg))) * df if len(seg) and seg.max() > 0 else 0.0
        Y = np.zeros(N, dtype=complex)
        Y[int(blo / df):int(bhi / df) + 1] = X[int(blo / df):int(bhi / df) + 1]
        sig = -2 * np.real(np.fft.ifft(Y))[:n]
        i = np.arange(1, n - 1)
        peaks = sig[i][(sig[i] > sig[i - 1]) & (sig[i] > sig[i + 1]) & (sig[i + 1] > 0)]
        m1 = peaks.mean() if len(peaks) else 0.0
        high = peaks[peaks > m1]
        amp = 2 * (high.mean() if len(high) else 0.0); ampmax = 2 * sig.max()
        if amp > 1000:
            amp = ampmax = 0.0
        v = {'PI': 100 * q / T if T else 0.0, 'P': q / df, 'SP': q,
             '%': 100 * s / S if S else 0.0, 'dom': dom, 'sum': s,
             'avg': s / (b - a + 1) if b >= a else 0.0, 'amp': amp, 'ampMax': ampmax}
        row += [v[c] for c in codes]
    return row
)PY";
