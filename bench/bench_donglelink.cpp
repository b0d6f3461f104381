// Cutting a dongle's byte stream into messages, as serial reads of 512 bytes arrive: a
// stream of counted one-channel frames whose bodies carry escaped brace bytes. Then a
// contest in alternating rounds of fresh processes, in thread CPU time with the minor page
// faults of both sides, against its floor: a plain C loop that finds the braces with memchr
// and copies each message into a preallocated buffer.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QList>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "PythonReference.h"
#include "devices/dongle/BracketedMessage.h"

namespace {

constexpr int Frames = 4096;
constexpr int ReadBytes = 512;

const std::vector<QByteArray>& reads()
{
    static const std::vector<QByteArray> chunks = [] {
        QByteArray stream;
        for (int f = 0; f < Frames; ++f) {
            QByteArray body;
            body.append(char(f & 0xFF));
            for (int b = 0; b < 134; ++b)
                body.append(char((f * 7 + b * 13) & 0xFF));
            stream += "{P1";
            for (char c : body) {
                if (c == '{' || c == '}' || c == '\\')
                    stream.append('\\').append(char(c ^ 0x20));
                else
                    stream.append(c);
            }
            stream += '}';
        }
        std::vector<QByteArray> result;
        for (qsizetype at = 0; at < stream.size(); at += ReadBytes)
            result.push_back(stream.mid(at, ReadBytes));
        return result;
    }();
    return chunks;
}

// One pass over the stream, as a link's reads arrive.
void split()
{
    BracketedMessage messages;
    qsizetype count = 0;
    for (const QByteArray& chunk : reads())
        count += messages.split(chunk).size();
    benchmark::DoNotOptimize(count);
}

void splitter(benchmark::State& state)
{
    for (auto _ : state)
        split();
    state.SetItemsProcessed(state.iterations() * Frames);
}
BENCHMARK(splitter)->Unit(benchmark::kMicrosecond);

void splitFloor(std::vector<char>& message)
{
    size_t length = 0;
    long count = 0;
    for (const QByteArray& chunk : reads()) {
        const char* at = chunk.constData();
        const char* const end = at + chunk.size();
        while (at < end) {
            const void* open = std::memchr(at, '{', size_t(end - at));
            const void* close = std::memchr(at, '}', size_t(end - at));
            const char* brace = static_cast<const char*>(
                !open ? close : !close ? open : (open < close ? open : close));
            const char* runEnd = brace ? brace : end;
            std::memcpy(message.data() + length, at, size_t(runEnd - at));
            length += size_t(runEnd - at);
            if (!brace)
                break;
            count += length > 0;
            length = 0;
            at = brace + 1;
        }
    }
    benchmark::DoNotOptimize(count);
    benchmark::DoNotOptimize(message.data());
}

} // namespace

int main(int argc, char** argv)
{
    return PythonReference::main(argc, argv, [] {
        PythonReference::Contest contest("bench_donglelink", "the C floor", "", {});
        contest.add({"split the stream",
                     [] {
                         reads();
                         return PythonReference::Work(split);
                     },
                     {"memchr + memcpy"},
                     {},
                     double(Frames),
                     "message"});
        contest.addFloor("memchr + memcpy", [] {
            reads();
            auto message = std::make_shared<std::vector<char>>(1 << 16);
            return PythonReference::Work([message] { splitFloor(*message); });
        });
        contest.run();
    });
}
