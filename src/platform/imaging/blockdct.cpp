#include "platform/imaging/blockdct.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Imaging {
namespace {

constexpr int N = 8;

// basis[u][x]: the orthonormal DCT-II basis, c(u)/2 * cos((2x + 1) u pi / 16),
// so that a block is basis^T * F * basis and its transform basis * f * basis^T.
struct Basis
{
    float at[N][N];
    float transposed[N][N]; // transposed[x][u] == at[u][x], for loops that run over u
    Basis()
    {
        for (int u = 0; u < N; ++u)
            for (int x = 0; x < N; ++x) {
                at[u][x] = float((u == 0 ? std::sqrt(0.5) : 1.0) / 2.0 * std::cos((2 * x + 1) * u * M_PI / 16.0));
                transposed[x][u] = at[u][x];
            }
    }
};

const Basis &basis()
{
    static const Basis b;
    return b;
}

// Four values at a time (GCC and Clang vector extensions): a row of a block
// is two of them.
using Float4 = float __attribute__((vector_size(16)));

Float4 fourAt(const float *p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uchar toSample(float value)
{
    // Level shift back by 128 and round to nearest; the clamp keeps int() a floor.
    return uchar(int(std::clamp(value + 128.5f, 0.0f, 255.0f)));
}

short quantised(float value, int step)
{
    const float steps = value / float(step);
    return short(steps < 0 ? -int(0.5f - steps) : int(steps + 0.5f));
}

} // namespace

void inverseDct(const short *coefficients, const quint16 *quant, uchar *out, int stride)
{
    const auto &a = basis().at;
    if (std::all_of(coefficients + 1, coefficients + N * N, [](short c) { return c == 0; })) {
        // A flat block, common in skies and backgrounds: its DC alone.
        const uchar value = toSample(float(coefficients[0] * quant[0]) / N);
        for (int y = 0; y < N; ++y)
            std::fill_n(out + y * stride, N, value);
        return;
    }
    Float4 rows[N][2] = {}; // rows[v]: each row of frequencies turned into samples
    for (int v = 0; v < N; ++v)
        for (int u = 0; u < N; ++u) {
            const float c = float(coefficients[v * N + u] * quant[v * N + u]);
            if (c == 0)
                continue;
            rows[v][0] += c * fourAt(a[u]);
            rows[v][1] += c * fourAt(a[u] + 4);
        }
    for (int y = 0; y < N; ++y) {
        Float4 line[2] = {};
        for (int v = 0; v < N; ++v) {
            line[0] += a[v][y] * rows[v][0];
            line[1] += a[v][y] * rows[v][1];
        }
        for (int x = 0; x < N; ++x)
            out[y * stride + x] = toSample(line[x / 4][x % 4]);
    }
}

void forwardDct(const uchar *samples, int stride, const quint16 *quant, short *coefficients)
{
    const auto &a = basis().at;
    const auto &t = basis().transposed;
    Float4 rows[N][2] = {}; // rows[y]: each row of samples turned into frequencies
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            const float s = float(samples[y * stride + x]) - 128.0f;
            rows[y][0] += s * fourAt(t[x]);
            rows[y][1] += s * fourAt(t[x] + 4);
        }
    for (int v = 0; v < N; ++v) {
        Float4 line[2] = {};
        for (int y = 0; y < N; ++y) {
            line[0] += a[v][y] * rows[y][0];
            line[1] += a[v][y] * rows[y][1];
        }
        for (int u = 0; u < N; ++u)
            coefficients[v * N + u] = quantised(line[u / 4][u % 4], quant[v * N + u]);
    }
}

} // namespace Imaging
