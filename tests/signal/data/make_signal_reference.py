#!/usr/bin/python3
"""Reference values for tests/signal/tst_filters.cpp and tst_spectrum.cpp.

Made with Debian's scipy/numpy (they only work with /usr/bin/python3):
    /usr/bin/python3 tests/signal/data/make_signal_reference.py > tests/signal/data/signal_reference.json
Filters run in double precision here; the C++ side compares with a tolerance.
"""
import json
import sys

import numpy as np
import scipy
from scipy import signal

N = 600


def test_input(fs):
    n = np.arange(N)
    x = (1.0 * np.sin(2 * np.pi * 3.0 * n / fs)
         + 0.5 * np.sin(2 * np.pi * 37.0 * n / fs + 0.4)
         + 0.3 * np.sin(2 * np.pi * 50.0 * n / fs + 1.1)
         + 0.2 * np.sin(2 * np.pi * 0.3 * n / fs)
         + 0.25)
    return x.astype(np.float32)


def floats(values):
    # Nine significant digits hold a float32 exactly and keep the file small.
    return [float("%.9g" % v) for v in values]


FREQS = [0.0, 0.1, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 30.0, 39.0, 40.0, 41.0, 50.0, 60.0, 80.0,
         100.0, 110.0, 124.0]


def response(sos, fs, freqs):
    _, h = signal.sosfreqz(sos, worN=np.asarray(freqs), fs=fs)
    return floats(np.abs(h))


def butter_cases():
    # type: 0 low-pass at f1, 1 high-pass at f1 (the design function's view)
    cases = []
    for btype, order, fs, fc in [(0, 4, 250, 40), (1, 4, 250, 2), (0, 2, 250, 10),
                                 (0, 8, 250, 30), (1, 6, 250, 0.5), (0, 4, 1000, 40),
                                 (1, 4, 1000, 1), (1, 20, 250, 20), (0, 20, 250, 60)]:
        sos = signal.butter(order, fc, btype='low' if btype == 0 else 'high', fs=fs,
                            output='sos')
        freqs = [f for f in FREQS if f < fs / 2]
        cases.append({"type": btype, "order": order, "fs": fs, "f": fc,
                      "freqs": freqs, "gains": response(sos, fs, freqs)})
    return cases


def filter_runs():
    """Time-domain outputs on the test input, one entry per C++ filter configuration."""
    runs = []

    def add(name, fs, outputs):
        runs.append({"name": name, "fs": fs, "output": floats(outputs)})

    for fs in (250, 1000):
        x = test_input(fs).astype(np.float64)
        lp = signal.butter(4, 40, 'low', fs=fs, output='sos')
        hp = signal.butter(4, 2, 'high', fs=fs, output='sos')
        add("butter_lp4_40", fs, signal.sosfilt(lp, x))
        add("butter_hp4_2", fs, signal.sosfilt(hp, x))
        bp = np.vstack([signal.butter(4, 1, 'high', fs=fs, output='sos'),
                        signal.butter(4, 40, 'low', fs=fs, output='sos')])
        add("butter_bp4_1_40", fs, signal.sosfilt(bp, x))
        # the cascade filter: order 2 sections, high-pass mirrored
        hp2 = signal.butter(2, 2, 'high', fs=fs, output='sos')
        lp2 = signal.butter(2, 40, 'low', fs=fs, output='sos')
        add("cfir_hp2_2", fs, signal.sosfilt(hp2, x))
        add("cfir_lp2_40", fs, signal.sosfilt(lp2, x))
        add("cfir_hp2_2_twice", fs, signal.sosfilt(np.vstack([hp2, hp2]), x))
        add("cfir_hp4_0.5", fs, signal.sosfilt(signal.butter(4, 0.5, 'high', fs=fs,
                                                             output='sos'), x))
        # the live chain: two high-passes, the mains notch, two low-passes
        w = 2 * np.pi * 50 / fs
        r = 1 - 3 * 1.1 / fs
        notch2_b = [1, -2 * np.cos(w), 1]
        notch2_a = [1, -2 * r * np.cos(w), r * r]
        add("notch2_50_1.1", fs, signal.lfilter(notch2_b, notch2_a, x))
        chain = signal.sosfilt(np.vstack([hp2, hp2]), x)
        chain = signal.lfilter(notch2_b, notch2_a, chain)
        add("live_chain", fs, signal.sosfilt(np.vstack([lp2, lp2]), chain))
        # the normalised notch of width 1
        r1 = 1 - 3 * 1.0 / fs
        k = (1 - 2 * r1 * np.cos(w) + r1 * r1) / (2 - 2 * np.cos(w))
        add("notch_50_1", fs, signal.lfilter([k, -2 * k * np.cos(w), k],
                                             [1, -2 * r1 * np.cos(w), r1 * r1], x))
    return runs


def notch_gains():
    out = []
    for fs, f0, width, kind in [(250, 50, 1.1, "notch2"), (250, 50, 1.0, "notch"),
                                (1000, 60, 1.1, "notch2"), (500, 50, 1.0, "notch")]:
        w = 2 * np.pi * f0 / fs
        r = 1 - 3 * width / fs
        if kind == "notch2":
            b, a = [1, -2 * np.cos(w), 1], [1, -2 * r * np.cos(w), r * r]
        else:
            k = (1 - 2 * r * np.cos(w) + r * r) / (2 - 2 * np.cos(w))
            b, a = [k, -2 * k * np.cos(w), k], [1, -2 * r * np.cos(w), r * r]
        freqs = [0.0, 10.0, f0 - 5, f0, f0 + 5]
        _, h = signal.freqz(b, a, worN=np.asarray(freqs), fs=fs)
        out.append({"kind": kind, "fs": fs, "f0": f0, "width": width, "freqs": freqs,
                    "gains": floats(np.abs(h))})
    return out


BANDS = [("alpha", 8, 14), ("beta", 14, 35), ("gamma", 35, 50), ("delta", 0.5, 4),
         ("theta", 4, 8)]


def spectrum_input(fs, n):
    t = np.arange(n) / fs
    x = (10.0 * np.sin(2 * np.pi * 10.0 * t)
         + 4.0 * np.sin(2 * np.pi * 21.3 * t + 0.7)
         + 2.0 * np.sin(2 * np.pi * 6.1 * t + 0.2)
         + 1.5 * np.sin(2 * np.pi * 2.2 * t)
         + 0.7 * np.sin(2 * np.pi * 41.0 * t + 1.3)
         + 5.0)
    return x.astype(np.float32)


def spectrum_case(fs, seconds, percent):
    length = int(np.floor(fs * seconds + 0.5))
    nfft = 1
    while nfft < length:
        nfft *= 2
    x = spectrum_input(fs, length).astype(np.float64)
    x = x - x.mean()
    count = int(2 * length * min(max(percent / 100.0, 0.0), 0.5))
    w = np.ones(length)
    if 0 < count <= length:
        hann = signal.windows.hann(count, sym=False)
        w[:count // 2] = hann[:count // 2]
        w[length - count + count // 2:] = hann[count // 2:]
        gain = length / (length - count + hann.sum())
        w = w * gain
    spec = 2 * np.abs(np.fft.rfft(x * w, nfft)) / length
    freqs = np.arange(nfft // 2 + 1) * fs / nfft
    total = spec.sum()
    bands = {}
    for name, lo, hi in BANDS:
        first = np.nonzero(freqs >= lo)[0]
        end = np.nonzero(freqs >= hi)[0]
        first = int(first[0]) if len(first) else 0
        end = int(end[0]) if len(end) else 0
        if end <= len(spec) - 1:
            bands[name] = float(spec[first:end].sum() * 100 / total)
    lo, hi = int(np.trunc(8 / freqs[1])), int(np.trunc(14 / freqs[1]))
    dominant = float(freqs[lo + int(np.argmax(spec[lo:hi]))])
    return {"fs": fs, "seconds": seconds, "percent": percent, "length": length, "nfft": nfft,
            "spectrum": floats(spec), "bands": bands, "sum": float(total),
            "dominantAlpha": dominant}


def main():
    ref = {
        "generator": "scipy %s, numpy %s" % (scipy.__version__, np.__version__),
        "input250": floats(test_input(250)),
        "input1000": floats(test_input(1000)),
        "butter": butter_cases(),
        "runs": filter_runs(),
        "notches": notch_gains(),
        "spectra": [spectrum_case(250, 4.0, 20.0), spectrum_case(250, 4.0, 50.0),
                    spectrum_case(250, 2.0, 0.0), spectrum_case(125, 2.048, 20.0),
                    spectrum_case(500, 1.0, 10.0)],
    }
    json.dump(ref, sys.stdout, indent=None, separators=(",", ":"))
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
