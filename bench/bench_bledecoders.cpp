// Decoding of Bluetooth LE sample packets, per notification as it happens live:
// 80-byte default frames of an 8-channel headset and 21-channel belt EEG frames of
// 8-bit deltas. Then a contest of alternating rounds in fresh processes, in thread CPU time
// with the minor page faults of both sides: each decoder against its floor, a plain C loop
// that does only the byte-to-float work into a preallocated array, and the headset's
// against numpy decoding the same frames vectorised over all of them at once.
#include <benchmark/benchmark.h>

#include <QByteArray>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "PythonReference.h"
#include "devices/belt/OrvaneDecoders.h"
#include "devices/headset/ZumeloDataGrabber.h"

namespace {

// Frames in one pass, and the unit count handed to the contest and the benchmark counters, so
// results can be read per frame.
constexpr int Frames = 4096;
constexpr int BeltChannels = 21;

// The frames are built on the first call and kept until the process ends, so the reference stays
// valid and later passes decode the same bytes.
const std::vector<QByteArray>& headsetFrames()
{
    static const std::vector<QByteArray> frames = [] {
        std::vector<QByteArray> result;
        for (int f = 0; f < Frames; ++f) {
            QByteArray frame(80, '\0');
            // Four packets of 20 bytes make a frame: a counter in byte 0, byte 1 left at zero,
            // then 18 payload bytes. The four payloads together are 72 bytes, or 24 values of 3
            // bytes: 8 channels by 3 samples.
            for (int p = 0; p < 4; ++p) {
                // The counter runs on from frame to frame and wraps at 256: frame 63 ends with 255
                // and frame 64 starts again at 0.
                frame[20 * p] = char(quint8(4 * f + p));
                for (int b = 2; b < 20; ++b)
                    frame[20 * p + b] = char((f * 31 + p * 7 + b * 13) & 0xFF);
            }
            result.push_back(frame);
        }
        return result;
    }();
    return frames;
}

// Each frame holds three samples in 121 bytes: 21 absolute values of 3 bytes (63), then twice 8
// zero bytes and 21 one-byte deltas (29 each).
const std::vector<QByteArray>& beltFrames()
{
    static const std::vector<QByteArray> frames = [] {
        std::vector<QByteArray> result;
        for (int f = 0; f < Frames; ++f) {
            QByteArray frame;
            for (int c = 0; c < BeltChannels; ++c) {
                // The value goes out high byte first in two's complement. For f = 0 and c = 4 it
                // is -15136, stored as FF C4 E0.
                const int v = int(20000 * std::sin(0.01 * f + c));
                frame.append(char((v >> 16) & 0xFF)).append(char((v >> 8) & 0xFF)).append(char(v & 0xFF));
            }
            for (int s = 1; s < 3; ++s) {
                frame.append(QByteArray(8, '\0'));
                // The deltas stay between -3 and 3, and a negative one is stored as a two's
                // complement byte, -3 as FD.
                for (int c = 0; c < BeltChannels; ++c)
                    frame.append(char((f + c * s) % 7 - 3));
            }
            result.push_back(frame);
        }
        return result;
    }();
    return frames;
}

// Every frame through a decoder made for the run, as a headset's stream starts.
void decodeHeadsetFrames()
{
    // Constructed inside the pass, so no decoder state carries over into the next one; the cost of
    // construction is therefore part of the time.
    ZumeloDataGrabber decoder(8, ZumeloFrameDefault);
    for (const QByteArray& frame : headsetFrames())
        benchmark::DoNotOptimize(decoder.addData(frame));
}

void headsetDecoder(benchmark::State& state)
{
    for (auto _ : state)
        decodeHeadsetFrames();
    state.SetItemsProcessed(state.iterations() * Frames);
}
BENCHMARK(headsetDecoder)->Unit(benchmark::kMicrosecond);

// Needs room for 24 floats in out; every frame overwrites the values of the one before.
void headsetFloor(std::vector<float>& out)
{
    for (const QByteArray& frame : headsetFrames()) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(frame.constData());
        for (int k = 0; k < 24; ++k) {
            const int payload = 3 * k;
            // Maps an offset in the joined payloads to one in the frame, stepping over the 2
            // leading bytes of each packet. Value 7 has payload offset 21, which is packet 1,
            // offset 3, so byte 25. As 18 is a multiple of 3, no value straddles two packets.
            const unsigned char* b = bytes + 20 * (payload / 18) + 2 + payload % 18;
            // The three bytes fill the top of the 32-bit word, so the sign bit lands in place
            // without a branch and v is 256 times the 24-bit value.
            const int v = int((unsigned(b[0]) << 24) | (unsigned(b[1]) << 16) | (unsigned(b[2]) << 8));
            out[k] = float(v * ZumeloDataGrabber::Scale);
        }
        // Makes the stores count as used; otherwise the compiler could drop them, since nothing
        // here reads them.
        benchmark::DoNotOptimize(out.data());
    }
}

void decodeBeltFrames()
{
    for (const QByteArray& frame : beltFrames())
        benchmark::DoNotOptimize(OrvaneDecoders::ParseData(frame, BeltChannels, 16, 17, {}, {}));
}

void beltDecoder(benchmark::State& state)
{
    for (auto _ : state)
        decodeBeltFrames();
    state.SetItemsProcessed(state.iterations() * Frames);
}
BENCHMARK(beltDecoder)->Unit(benchmark::kMicrosecond);

// Needs room for 63 floats in out, three samples of 21 channels one after another.
void beltFloor(std::vector<float>& out)
{
    for (const QByteArray& frame : beltFrames()) {
        const auto* b = reinterpret_cast<const signed char*>(frame.constData());
        int last[BeltChannels];
        for (int c = 0; c < BeltChannels; ++c) {
            const auto* u = reinterpret_cast<const unsigned char*>(b + 3 * c);
            // Shifting up to the top byte and back down by 8 extends the sign: FF C4 E0 becomes
            // -15136 again. The plain integer is kept because the deltas are added to it.
            last[c] = int((unsigned(u[0]) << 24) | (unsigned(u[1]) << 16) | (unsigned(u[2]) << 8)) >> 8;
            out[c] = float(last[c] * OrvaneDecoders::EEGResolution);
        }
        int position = 3 * BeltChannels;
        for (int s = 1; s < 3; ++s) {
            // Steps over the 8 bytes ahead of each delta block, so the deltas are read from bytes
            // 71 to 91 and then 100 to 120.
            position += 8;
            for (int c = 0; c < BeltChannels; ++c) {
                // The sum runs on, so the third sample builds on the second and not on the first.
                // The bytes must be read as signed, or a delta of -3 would add 253.
                last[c] += b[position++];
                out[s * BeltChannels + c] = float(last[c] * OrvaneDecoders::EEGResolution);
            }
        }
        for (int i = 0; i < 3 * BeltChannels; ++i)
            out[i] -= out[16 + (i / BeltChannels) * BeltChannels];
        benchmark::DoNotOptimize(out.data());
    }
}

// Reads the frames back to back from the file named by its first argument and takes their number
// from the file size. The key in parts must match the name the contest entry lists.
const char* const NumpyScript = R"PY(
import sys
import numpy as np
frames = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(-1, 4, 20)
scale = np.frombuffer(bytes.fromhex('ffffffffff69283f'), dtype='<f8')[0]
# The arrays are made once and reused, as the decoders reuse theirs.
n = len(frames)
payload = np.empty((n, 4, 6, 3), dtype=np.int32)
values = np.empty((n, 24), dtype=np.int32)
shifted = np.empty((n, 24), dtype=np.int32)
out = np.empty((n, 24), dtype=np.float32)
def decode():
    np.copyto(payload, frames[:, :, 2:].reshape(n, 4, 6, 3))
    bytes3 = payload.reshape(n, 24, 3)
    np.left_shift(bytes3[:, :, 0], 24, out=values)
    np.left_shift(bytes3[:, :, 1], 16, out=shifted)
    np.bitwise_or(values, shifted, out=values)
    np.left_shift(bytes3[:, :, 2], 8, out=shifted)
    np.bitwise_or(values, shifted, out=values)
    return np.multiply(values, scale, out=out, casting='unsafe')
print("Reference: numpy %s, all %d headset frames at once" % (np.__version__, len(frames)))
parts = {"headset": decode}
)PY";

// A pass of a floor over its frames, into an array made once.
template <const std::vector<QByteArray>& (*framesOf)(), void (*floor)(std::vector<float>&)>
PythonReference::Work floorPass(std::size_t values)
{
    // Called for its side effect: the frames are built before the Work exists, so their making is
    // not counted in a pass.
    framesOf();
    // Shared ownership keeps the array alive for as long as the returned Work, and copies of the
    // lambda use the same array.
    auto out = std::make_shared<std::vector<float>>(values);
    return PythonReference::Work([out] { floor(*out); });
}

} // namespace

int main(int argc, char** argv)
{
    return PythonReference::main(argc, argv, [] {
        PythonReference::Contest contest("bench_bledecoders", "numpy", NumpyScript,
                                         [](std::ofstream& out) {
                                             // No header or separator goes between frames, as the
                                             // script reshapes the whole file into rows of 4 by 20
                                             // bytes.
                                             for (const QByteArray& frame : headsetFrames())
                                                 out.write(frame.constData(), frame.size());
                                         });
        contest.add({"headset decoder (numpy: all frames at once)",
                     [] {
                         // Builds the frames ahead of the passes, as floorPass does for the
                         // floors.
                         headsetFrames();
                         return PythonReference::Work(decodeHeadsetFrames);
                     },
                     {"headset", "headset C floor"},
                     {},
                     double(Frames),
                     "frame"});
        contest.add({"belt decoder",
                     [] {
                         beltFrames();
                         return PythonReference::Work(decodeBeltFrames);
                     },
                     {"belt C floor"},
                     {},
                     double(Frames),
                     "frame"});
        // The name must equal the one listed by the decoder's entry. The size is what the floor
        // writes per frame, 8 channels by 3 samples.
        contest.addFloor("headset C floor",
                         [] { return floorPass<headsetFrames, headsetFloor>(24); });
        contest.addFloor("belt C floor",
                         [] { return floorPass<beltFrames, beltFloor>(BeltChannels * 3); });
        contest.run();
    });
}
