#include "video/image/UCharMat.h"

#include <QDebug>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace {

UCharMat makeElement(int n, bool (*set)(int dx, int dy))
{
    UCharMat element(n, n, 0);
    uchar* cells = element.bits();
    const int half = (n - 1) / 2;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            cells[x + y * n] = set(x - half, y - half) ? 1 : 0;
    return element;
}

// The root of a label's set; every label on the way is pointed at its grandparent, which
// keeps the paths short without a second walk.
int32_t findRoot(int32_t* parent, int32_t label)
{
    while (parent[label] != label) {
        parent[label] = parent[parent[label]];
        label = parent[label];
    }
    return label;
}

// One bit per byte of eight, bit i set when p[i] is not zero.
inline uint64_t setBitsOf8(const uchar* p)
{
    uint64_t v = 0;
    std::memcpy(&v, p, 8);
    constexpr uint64_t Low7 = 0x7F7F7F7F7F7F7F7FULL;
    // The top bit of each byte: set when any of its bits is.
    const uint64_t top = (((v & Low7) + Low7) | v) & ~Low7;
    // Gathers the eight top bits into the highest byte without carries.
    return ((top >> 7) * 0x0102040810204080ULL) >> 56;
}

// A horizontal run of set pixels [start, end) of one row and its label.
struct Run
{
    int start;
    int end;
    int32_t label;
};

// The working arrays of the labelling, kept by each thread between masks so that a
// mask of the same size allocates nothing and touches no fresh page.
struct RunLabelling
{
    std::vector<Run> runs;
    // Index of each row's first run; one more entry than rows.
    std::vector<int32_t> rowStart;
    // The union-find forest of the labels; label 0 is unused.
    std::vector<int32_t> parent;
    // By label: pixel count, and then the region index of a final label (-1 for none).
    std::vector<int32_t> sizes;
    std::vector<int32_t> regionOf;
    std::vector<QPoint*> cursor;
    // The point lists of the last result, shared with the caller. Once the caller has let
    // its copy go, a list is this thread's alone and takes the next points in place: a
    // noisy mask has tens of thousands of regions, and lists made and freed anew on every
    // call cost fresh pages each time the allocator hands their memory back.
    std::vector<QList<QPoint>> spareLists;

    // Appends the runs of one row, found 64 pixels at a time from their edges.
    void addRuns(const uchar* row, int width)
    {
        bool open = false;
        int start = 0;
        for (int base = 0; base < width; base += 64) {
            const int n = std::min(64, width - base);
            uint64_t bits = 0;
            int i = 0;
            for (; i + 8 <= n; i += 8)
                bits |= setBitsOf8(row + base + i) << i;
            for (; i < n; ++i)
                bits |= uint64_t(row[base + i] != 0) << i;
            // Each set bit is an edge: the first pixel of a run or the first after it.
            uint64_t edges = bits ^ ((bits << 1) | uint64_t(open));
            while (edges) {
                const int at = base + std::countr_zero(edges);
                edges &= edges - 1;
                if (open)
                    runs.push_back({start, at, 0});
                else
                    start = at;
                open = !open;
            }
        }
        // Only a row whose last block is full can end inside a run.
        if (open)
            runs.push_back({start, width, 0});
    }

    // Labels the runs [first, last) of a row against the runs [above, aboveEnd) of the
    // row above, as the pixel scan that renames a label to its right neighbour's would:
    // a run touching none takes a new label; one touching runs above takes the name of
    // the first, and its set is renamed to the name of each further one.
    void labelRow(int32_t first, int32_t last, int32_t above, int32_t aboveEnd)
    {
        int32_t* forest = parent.data();
        for (int32_t i = first; i < last; ++i) {
            Run& run = runs[size_t(i)];
            while (above < aboveEnd && runs[size_t(above)].end <= run.start)
                ++above;
            int32_t label = 0;
            int32_t k = above;
            for (; k < aboveEnd && runs[size_t(k)].start < run.end; ++k) {
                const int32_t root = findRoot(forest, runs[size_t(k)].label);
                if (label != 0 && root != label)
                    forest[label] = root;
                label = root;
            }
            // The last run touched may reach under the next run of this row as well.
            if (k > above)
                above = k - 1;
            if (label == 0) {
                label = int32_t(parent.size());
                parent.push_back(label);
                forest = parent.data();
            }
            run.label = label;
        }
    }
};

// Whether the first `width` bytes of a row hold a set pixel, eight bytes at a time.
bool anySet(const uchar* row, int width)
{
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        quint64 word = 0;
        std::memcpy(&word, row + x, 8);
        if (word)
            return true;
    }
    for (; x < width; ++x)
        if (row[x])
            return true;
    return false;
}

// One flag per row: masks are mostly empty, and empty rows are passed over. The flags
// and the rows of a dilation are kept by each thread between masks.
const std::vector<uchar>& setRows(std::vector<uchar>& flags, const uchar* data, int width,
                                  int height, int usedWidth)
{
    flags.resize(static_cast<size_t>(std::max(height, 0)));
    for (int y = 0; y < height; ++y)
        flags[size_t(y)] = anySet(data + qsizetype(y) * width, usedWidth);
    return flags;
}

thread_local std::vector<uchar> sourceRowFlags;
thread_local std::vector<uchar> dilatedRows;

// Running-sum quantiles of a histogram: the first bins where the sum reaches one
// eighth, one half and six eighths of the total; the walk stops at the last.
struct Quantiles
{
    int low = -1;
    int median = -1;
    int high = -1;
};

Quantiles quantiles(const std::vector<int>& counts, qint64 total)
{
    Quantiles q;
    const qint64 eighth = total / 8;
    const qint64 half = total / 2;
    qint64 sum = 0;
    for (int i = 0; i < int(counts.size()); ++i) {
        sum += counts[size_t(i)];
        if (q.low < 0 && sum >= eighth)
            q.low = i;
        if (q.median < 0 && sum >= half)
            q.median = i;
        if (sum >= 6 * eighth) {
            q.high = i;
            break;
        }
    }
    return q;
}

}

UCharMat::UCharMat(int width, int height, uchar fill)
    : w(std::max(width, 0)), h(std::max(height, 0))
{
    data = QByteArray(qsizetype(w) * h, char(fill));
    if (w == 0 || h == 0)
        w = h = 0;
}

void UCharMat::reset(int width, int height, uchar fill)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == 0 || height == 0) {
        *this = UCharMat();
        return;
    }
    if (width != w || height != h || data.isDetached() == false) {
        *this = UCharMat(width, height, fill);
        return;
    }
    std::memset(data.data(), fill, size_t(data.size()));
}

uchar* UCharMat::bits()
{
    return reinterpret_cast<uchar*>(data.data());
}

const uchar* UCharMat::constBits() const
{
    return reinterpret_cast<const uchar*>(data.constData());
}

const UCharMat& UCharMat::crossElement()
{
    static const UCharMat element =
        makeElement(3, [](int dx, int dy) { return std::abs(dx) + std::abs(dy) <= 1; });
    return element;
}

const UCharMat& UCharMat::diamondElement()
{
    static const UCharMat element =
        makeElement(5, [](int dx, int dy) { return std::abs(dx) + std::abs(dy) <= 2; });
    return element;
}

UCharMat UCharMat::fromImage(QImage image)
{
    if (image.isNull())
        return UCharMat();
    if (image.format() != QImage::Format_Grayscale8)
        image = image.convertToFormat(QImage::Format_Grayscale8);
    UCharMat mat(image.width(), image.height(), 0);
    uchar* out = mat.bits();
    for (int y = 0; y < mat.h; ++y)
        std::memcpy(out + qsizetype(y) * mat.w, image.constScanLine(y), size_t(mat.w));
    return mat;
}

QImage UCharMat::toImage(QColor foreground, QColor background) const
{
    if (isEmpty())
        return QImage();
    QImage image(w, h, QImage::Format_RGBA8888);
    // Both colours as the four bytes r, g, b, a that a pixel holds in memory.
    auto packed = [](const QColor& colour) {
        const uchar bytes[4] = {uchar(colour.red()), uchar(colour.green()), uchar(colour.blue()),
                                uchar(colour.alpha())};
        quint32 value = 0;
        std::memcpy(&value, bytes, 4);
        return value;
    };
    const quint32 set = packed(foreground);
    const quint32 unset = packed(background);
    const uchar* source = constBits();
    const int width = w;
    for (int y = 0; y < h; ++y) {
        const uchar* __restrict row = source + qsizetype(y) * width;
        auto* __restrict line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = row[x] ? set : unset;
    }
    return image;
}

UCharMat UCharMat::combine(const UCharMat& a, const UCharMat& b, uchar threshold, int operation,
                           uchar above, uchar other)
{
    const int width = std::min(a.w, b.w);
    const int height = std::min(a.h, b.h);
    UCharMat result(width, height, 0);
    if (result.isEmpty())
        return result;
    const bool clipped = operation == 1 || operation == 2;
    uchar* out = result.bits();
    const uchar* pa = a.constBits();
    const uchar* pb = b.constBits();
    auto value = [&](int va, int vb) -> uchar {
        const int v = clipped ? std::max(va - vb, 0) : std::abs(va - vb);
        return v > threshold ? above : other;
    };
    if (a.w == b.w && a.h == b.h) {
        const qsizetype count = qsizetype(width) * height;
        for (qsizetype i = 0; i < count; ++i)
            out[i] = value(pa[i], pb[i]);
        return result;
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out[x + qsizetype(y) * width] =
                value(pa[x + qsizetype(y) * a.w], pb[x + qsizetype(y) * b.w]);
    return result;
}

UCharMat UCharMat::erode(int size) const
{
    UCharMat result;
    erodeInto(size, result);
    return result;
}

void UCharMat::erodeInto(int size, UCharMat& result) const
{
    result.reset(w, h, 0);
    const UCharMat& element = size <= 3 ? crossElement() : diamondElement();
    const int n = element.w;
    const int half = (n - 1) / 2;
    // Local sizes: stores through byte pointers could otherwise change the members.
    const int width = w;
    const int height = h;
    if (width <= 2 * half || height <= 2 * half)
        return;
    const uchar* source = constBits();
    const std::vector<uchar>& rows = setRows(sourceRowFlags, source, width, height, width);
    uchar* out = result.bits();
    const uchar* cells = element.constBits();
    const int span = width - 2 * half;
    for (int y = half; y < height - half; ++y) {
        // The element has cells in every row it spans, so an empty row there leaves 0.
        bool possible = true;
        for (int dy = -half; dy <= half; ++dy)
            possible = possible && rows[size_t(y + dy)];
        if (!possible)
            continue;
        uchar* __restrict row = out + qsizetype(y) * width + half;
        std::memset(row, 1, size_t(span));
        for (int dy = -half; dy <= half; ++dy) {
            for (int dx = -half; dx <= half; ++dx) {
                if (!cells[(dx + half) + (dy + half) * n])
                    continue;
                const uchar* __restrict shifted = source + qsizetype(y + dy) * width + half + dx;
                for (int x = 0; x < span; ++x)
                    row[x] &= uchar(shifted[x] != 0);
            }
        }
    }
}

UCharMat UCharMat::dilate(int size) const
{
    UCharMat result(w, h, 0);
    const int half = size / 2;
    const int width = w;
    const int height = h;
    const int sourceWidth = width - size;
    const int sourceHeight = height - size;
    if (half <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return result;
    // A source pixel x reaches x - half .. x + half - 1, so the pixel x' is reached from
    // x' - half + 1 .. x' + half: first along the rows, then along the columns.
    const uchar* source = constBits();
    const std::vector<uchar>& sourceRows =
        setRows(sourceRowFlags, source, width, sourceHeight, sourceWidth);
    std::vector<uchar>& rows = dilatedRows;
    rows.assign(size_t(width) * size_t(sourceHeight), 0);
    for (int y = 0; y < sourceHeight; ++y) {
        if (!sourceRows[size_t(y)])
            continue;
        const uchar* in = source + qsizetype(y) * width;
        uchar* row = rows.data() + qsizetype(y) * width;
        for (int k = -half + 1; k <= half; ++k) {
            const int from = std::max(0, -k);
            const int to = std::min(width, sourceWidth - k);
            const uchar* __restrict shifted = in + k;
            uchar* __restrict target = row;
            for (int x = from; x < to; ++x)
                target[x] |= uchar(shifted[x] != 0);
        }
    }
    uchar* out = result.bits();
    for (int y = 0; y < height; ++y) {
        uchar* __restrict line = out + qsizetype(y) * width;
        const int from = std::max(0, y - half + 1);
        const int to = std::min(sourceHeight - 1, y + half);
        for (int s = from; s <= to; ++s) {
            if (!sourceRows[size_t(s)])
                continue;
            const uchar* __restrict row = rows.data() + qsizetype(s) * width;
            for (int x = 0; x < width; ++x)
                line[x] |= row[x];
        }
    }
    return result;
}

UCharMat UCharMat::dilateCentred(int size) const
{
    UCharMat result;
    dilateCentredInto(size, result);
    return result;
}

void UCharMat::dilateCentredInto(int size, UCharMat& result) const
{
    result.reset(w, h, 0);
    const int width = w;
    const int height = h;
    if (result.isEmpty())
        return;
    const int half = std::max(size, 0) / 2;
    // Along the rows first, then along the columns; empty rows are skipped.
    const uchar* source = constBits();
    const std::vector<uchar>& sourceRows = setRows(sourceRowFlags, source, width, height, width);
    std::vector<uchar>& rows = dilatedRows;
    rows.assign(size_t(width) * size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        if (!sourceRows[size_t(y)])
            continue;
        const uchar* in = source + qsizetype(y) * width;
        uchar* row = rows.data() + qsizetype(y) * width;
        for (int k = -half; k <= half; ++k) {
            const int from = std::max(0, -k);
            const int to = std::min(width, width - k);
            uchar* __restrict target = row;
            for (int x = from; x < to; ++x)
                target[x] |= uchar(in[x + k] != 0);
        }
    }
    uchar* out = result.bits();
    for (int y = 0; y < height; ++y) {
        uchar* __restrict line = out + qsizetype(y) * width;
        const int from = std::max(0, y - half);
        const int to = std::min(height - 1, y + half);
        for (int s = from; s <= to; ++s) {
            if (!sourceRows[size_t(s)])
                continue;
            const uchar* __restrict row = rows.data() + qsizetype(s) * width;
            for (int x = 0; x < width; ++x)
                line[x] |= row[x];
        }
    }
}

namespace {

// Labels the mask's runs into work: each label's final name in parent, the pixel count of
// each set in sizes, and the region index of each final label with more than minCount
// pixels in regionOf, in the order of the final labels. Returns the number of regions.
// Labels go to runs of set pixels rather than to pixels, and the sets of labels
// (union-find, the root being the set's current name) do the renaming of the raster
// scan without rewriting anything.
qsizetype labelRegions(const uchar* mask, int width, int height, int minCount,
                       RunLabelling& work)
{
    // Room for a mask of runs every fourth pixel, so that a busier mask than before does
    // not grow the arrays on every frame.
    const size_t room = size_t(width) * size_t(height) / 4 + 1;
    if (work.runs.capacity() < room) {
        work.runs.reserve(room);
        work.parent.reserve(room);
        work.sizes.reserve(room);
        work.regionOf.reserve(room);
    }
    work.runs.clear();
    work.rowStart.assign(size_t(height) + 1, 0);
    work.parent.assign(1, 0);
    for (int y = 0; y < height; ++y) {
        const int32_t first = int32_t(work.runs.size());
        work.rowStart[size_t(y)] = first;
        work.addRuns(mask + qsizetype(y) * width, width);
        const int32_t above = y > 0 ? work.rowStart[size_t(y) - 1] : first;
        work.labelRow(first, int32_t(work.runs.size()), above, first);
    }
    work.rowStart[size_t(height)] = int32_t(work.runs.size());

    // Every label's final name, and the pixel count of each set.
    const size_t labels = work.parent.size();
    int32_t* forest = work.parent.data();
    for (size_t label = 1; label < labels; ++label)
        forest[label] = findRoot(forest, int32_t(label));
    work.sizes.assign(labels, 0);
    for (const Run& run : work.runs)
        work.sizes[size_t(forest[run.label])] += run.end - run.start;
    // Regions in the order of their final labels.
    work.regionOf.assign(labels, -1);
    qsizetype regionCount = 0;
    for (size_t label = 1; label < labels; ++label)
        if (work.sizes[label] > 0 && work.sizes[label] > minCount)
            work.regionOf[label] = int32_t(regionCount++);
    return regionCount;
}

// Puts the points of the labelled regions into their lists, which work.cursor points at.
void fillRegions(int height, RunLabelling& work)
{
    const int32_t* forest = work.parent.data();
    for (int y = 0; y < height; ++y) {
        for (int32_t i = work.rowStart[size_t(y)]; i < work.rowStart[size_t(y) + 1]; ++i) {
            const Run& run = work.runs[size_t(i)];
            const int32_t region = work.regionOf[size_t(forest[run.label])];
            if (region < 0)
                continue;
            QPoint*& out = work.cursor[size_t(region)];
            for (int x = run.start; x < run.end; ++x)
                *out++ = QPoint(x, y);
        }
    }
}

thread_local RunLabelling regionScratch;

// Lists regionsInto adds to a caller's at once, and the points each has room for.
constexpr qsizetype SpareRegions = 64;
constexpr qsizetype SpareRegionPoints = 1024;

}

QList<UCharMatRegion> UCharMat::regions(int minCount) const
{
    QList<UCharMatRegion> found;
    if (isEmpty())
        return found;
    RunLabelling& work = regionScratch;
    const qsizetype regionCount = labelRegions(constBits(), w, h, minCount, work);
    if (regionCount == 0)
        return found;
    const size_t labels = work.parent.size();
    found.resize(regionCount);
    UCharMatRegion* regionData = found.data();
    work.cursor.resize(size_t(regionCount));
    work.spareLists.resize(size_t(regionCount));
    for (size_t label = 1; label < labels; ++label) {
        const int32_t region = work.regionOf[label];
        if (region < 0)
            continue;
        QList<QPoint>& points = regionData[region].points;
        // A list still shared with an earlier result is copied on write, never changed.
        points = std::move(work.spareLists[size_t(region)]);
        points.resize(work.sizes[label]);
        work.cursor[size_t(region)] = points.data();
    }
    fillRegions(h, work);
    for (qsizetype region = 0; region < regionCount; ++region)
        work.spareLists[size_t(region)] = regionData[region].points;
    return found;
}

qsizetype UCharMat::regionsInto(int minCount, QList<UCharMatRegion>& out) const
{
    RunLabelling& work = regionScratch;
    const qsizetype regionCount = isEmpty() ? 0 : labelRegions(constBits(), w, h, minCount, work);
    if (out.size() < regionCount || out.isEmpty()) {
        // New lists with room for a region of some size, and a few more than asked for, so
        // that a frame with more small regions than any before it allocates once, not again
        // on the next.
        const qsizetype first = out.size();
        out.resize(std::max(regionCount, first + SpareRegions));
        for (qsizetype i = first; i < out.size(); ++i)
            out[i].points.reserve(SpareRegionPoints);
    }
    if (regionCount == 0)
        return 0;
    // The largest regions go to the lists that have held the most points, so that a list
    // grows only when more regions of a size come than ever came before.
    const size_t labels = work.parent.size();
    thread_local std::vector<std::pair<int32_t, int32_t>> bySize;
    if (bySize.capacity() < size_t(out.size())) {
        bySize.reserve(size_t(out.size()));
        work.cursor.reserve(size_t(out.size()));
    }
    bySize.clear();
    for (size_t label = 1; label < labels; ++label) {
        if (work.regionOf[label] >= 0)
            bySize.push_back({work.sizes[label], int32_t(label)});
    }
    std::sort(bySize.begin(), bySize.end(), std::greater<>());
    std::partial_sort(out.begin(), out.begin() + regionCount, out.end(),
                      [](const UCharMatRegion& a, const UCharMatRegion& b) {
                          return a.points.capacity() > b.points.capacity();
                      });
    work.cursor.resize(size_t(regionCount));
    for (qsizetype rank = 0; rank < regionCount; ++rank) {
        const int32_t label = bySize[size_t(rank)].second;
        work.regionOf[size_t(label)] = int32_t(rank);
        QList<QPoint>& points = out[rank].points;
        const qsizetype size = work.sizes[size_t(label)];
        // Room to spare: a region a few pixels larger than before takes no new list.
        if (points.capacity() < size)
            points.reserve(size + size / 2);
        points.resize(size);
        work.cursor[size_t(rank)] = points.data();
    }
    fillRegions(h, work);
    return regionCount;
}

void UCharMat::blobExtent(const QList<UCharMatRegion>& regions, int minPoints, int width,
                          int height, QPoint* centre, QRect* rect, int* area)
{
    // Kept by each thread: a tracker measures its blob on every frame.
    thread_local std::vector<int> columns;
    thread_local std::vector<int> rows;
    columns.assign(size_t(std::max(width, 0)), 0);
    rows.assign(size_t(std::max(height, 0)), 0);
    int counted = 0;
    for (const UCharMatRegion& region : regions) {
        if (region.points.size() < minPoints)
            continue;
        for (const QPoint& point : region.points) {
            const int x = point.x();
            const int y = point.y();
            if (x < 0 || x >= width || y < 0 || y >= height)
                continue;
            ++columns[size_t(x)];
            ++rows[size_t(y)];
            ++counted;
        }
    }
    if (area)
        *area = counted;
    if (width <= 0 || counted == 0)
        return;
    const Quantiles qx = quantiles(columns, counted);
    const Quantiles qy = quantiles(rows, counted);
    if (centre)
        *centre = QPoint(qx.median, qy.median);
    if (rect && qx.low > 0 && qy.low > 0)
        *rect = QRect(qx.low, qy.low, qx.high - qx.low, qy.high - qy.low);
}

UCharMat UCharMat::findBlobs(int width, int height, QList<UCharMatRegion>& regions, int minPoints,
                             uchar paint, uchar fill, QPoint* centre, QRect* rect, int* area,
                             bool filter)
{
    UCharMat result(width, height, fill);
    uchar* out = result.bits();
    const qint64 count = result.isEmpty() ? 0 : qint64(width) * height;
    int painted = 0;
    for (UCharMatRegion& region : regions) {
        if (region.points.size() < minPoints)
            continue;
        if (filter) {
            region.minX = width;
            region.maxX = 0;
            region.minY = height;
            region.maxY = 0;
        }
        for (const QPoint& point : std::as_const(region.points)) {
            const int x = point.x();
            const int y = point.y();
            if (filter) {
                region.minX = std::min(region.minX, x);
                region.maxX = std::max(region.maxX, x);
                region.minY = std::min(region.minY, y);
                region.maxY = std::max(region.maxY, y);
            }
            const qint64 index = qint64(y) * width + x;
            // A point off the matrix would also be off the histograms.
            if (index < 0 || index >= count || x < 0 || x >= width || y < 0 || y >= height) {
                qDebug() << "UCharMat" << "Erroneous index" << index << width << height;
                continue;
            }
            out[index] = paint;
            ++painted;
        }
    }
    // Points are counted only for a caller that asks where they lie.
    if (area)
        *area = centre ? painted : 0;
    if (!centre)
        return result;
    // A median the histograms cannot give (too few points) is said as -1.
    QPoint median(-1, -1);
    blobExtent(regions, minPoints, width, height, &median, rect, nullptr);
    if (painted > 0)
        *centre = median;
    const int medianX = median.x();
    const int medianY = median.y();
    if (filter) {
        QList<UCharMatRegion> kept;
        for (UCharMatRegion& region : regions) {
            if (region.points.size() < minPoints)
                continue;
            const int cx = (region.minX + region.maxX) / 2;
            const int cy = (region.minY + region.maxY) / 2;
            const double dx = cx - medianX;
            const double dy = cy - medianY;
            if (int(std::floor(std::sqrt(dx * dx + dy * dy))) < width / 3)
                kept.append(std::move(region));
        }
        regions = std::move(kept);
    }
    return result;
}

UCharMat UCharMat::blend(const UCharMat& a, const UCharMat& b, double weight)
{
    weight = std::max(std::min(weight, 1.0), 0.0);
    UCharMat result(std::min(a.w, b.w), std::min(a.h, b.h), 0);
    if (result.isEmpty() || a.w != b.w || a.h != b.h)
        return result;
    uchar* out = result.bits();
    const uchar* pa = a.constBits();
    const uchar* pb = b.constBits();
    const qsizetype count = qsizetype(a.w) * a.h;
    for (qsizetype i = 0; i < count; ++i) {
        const double v = pb[i] * (1.0 - weight) + pa[i] * weight;
        out[i] = uchar(std::max(std::min(v, 255.0), 0.0));
    }
    return result;
}
