#include "MyersDiff.h"

namespace MyersDiff {
namespace {

class Solver
{
public:
    Solver(std::span<const int> a, std::span<const int> b, Script &script)
        : m_a(a), m_b(b), m_script(script)
    {
    }

    void solve(int aLo, int aHi, int bLo, int bHi)
    {
        // Equal ends first: the snake search then works only on the middle.
        while (aLo < aHi && bLo < bHi && m_a[aLo] == m_b[bLo]) {
            ++aLo;
            ++bLo;
        }
        while (aLo < aHi && bLo < bHi && m_a[aHi - 1] == m_b[bHi - 1]) {
            --aHi;
            --bHi;
        }
        if (aLo == aHi) {
            for (int j = bLo; j < bHi; ++j)
                m_script.inserted[j] = true;
            return;
        }
        if (bLo == bHi) {
            for (int i = aLo; i < aHi; ++i)
                m_script.removed[i] = true;
            return;
        }
        int x = 0;
        int y = 0;
        if (!middleSnake(aLo, aHi, bLo, bHi, x, y)) {
            for (int i = aLo; i < aHi; ++i)
                m_script.removed[i] = true;
            for (int j = bLo; j < bHi; ++j)
                m_script.inserted[j] = true;
            return;
        }
        solve(aLo, aLo + x, bLo, bLo + y);
        solve(aLo + x, aHi, bLo + y, bHi);
    }

private:
    // Runs the forward and the reverse search until their paths overlap;
    // (x, y) is then a point of an optimal path, relative to (aLo, bLo).
    bool middleSnake(int aLo, int aHi, int bLo, int bHi, int &splitX, int &splitY)
    {
        const int n = aHi - aLo;
        const int m = bHi - bLo;
        const int maxD = (n + m + 1) / 2;
        const int offset = maxD;
        const int length = 2 * maxD + 2;
        m_forward.assign(length, -1);
        m_reverse.assign(length, -1);
        m_forward[offset + 1] = 0;
        m_reverse[offset + 1] = 0;
        const int delta = n - m;
        const bool oddDelta = (delta % 2) != 0;
        int k1Start = 0, k1End = 0, k2Start = 0, k2End = 0;
        for (int d = 0; d < maxD; ++d) {
            for (int k1 = -d + k1Start; k1 <= d - k1End; k1 += 2) {
                const int k1Offset = offset + k1;
                int x1 = (k1 == -d || (k1 != d && m_forward[k1Offset - 1] < m_forward[k1Offset + 1]))
                             ? m_forward[k1Offset + 1]
                             : m_forward[k1Offset - 1] + 1;
                int y1 = x1 - k1;
                while (x1 < n && y1 < m && m_a[aLo + x1] == m_b[bLo + y1]) {
                    ++x1;
                    ++y1;
                }
                m_forward[k1Offset] = x1;
                if (x1 > n) {
                    k1End += 2;
                } else if (y1 > m) {
                    k1Start += 2;
                } else if (oddDelta) {
                    const int k2Offset = offset + delta - k1;
                    if (k2Offset >= 0 && k2Offset < length && m_reverse[k2Offset] != -1) {
                        if (x1 >= n - m_reverse[k2Offset]) {
                            splitX = x1;
                            splitY = y1;
                            return true;
                        }
                    }
                }
            }
            for (int k2 = -d + k2Start; k2 <= d - k2End; k2 += 2) {
                const int k2Offset = offset + k2;
                int x2 = (k2 == -d || (k2 != d && m_reverse[k2Offset - 1] < m_reverse[k2Offset + 1]))
                             ? m_reverse[k2Offset + 1]
                             : m_reverse[k2Offset - 1] + 1;
                int y2 = x2 - k2;
                while (x2 < n && y2 < m && m_a[aHi - 1 - x2] == m_b[bHi - 1 - y2]) {
                    ++x2;
                    ++y2;
                }
                m_reverse[k2Offset] = x2;
                if (x2 > n) {
                    k2End += 2;
                } else if (y2 > m) {
                    k2Start += 2;
                } else if (!oddDelta) {
                    const int k1Offset = offset + delta - k2;
                    if (k1Offset >= 0 && k1Offset < length && m_forward[k1Offset] != -1) {
                        const int x1 = m_forward[k1Offset];
                        const int y1 = offset + x1 - k1Offset;
                        if (x1 >= n - x2) {
                            splitX = x1;
                            splitY = y1;
                            return true;
                        }
                    }
                }
            }
        }
        return false;
    }

    std::span<const int> m_a;
    std::span<const int> m_b;
    Script &m_script;
    std::vector<int> m_forward;
    std::vector<int> m_reverse;
};

} // namespace

Script editScript(std::span<const int> oldSymbols, std::span<const int> newSymbols)
{
    Script script;
    script.removed.assign(oldSymbols.size(), false);
    script.inserted.assign(newSymbols.size(), false);
    Solver(oldSymbols, newSymbols, script)
        .solve(0, int(oldSymbols.size()), 0, int(newSymbols.size()));
    return script;
}

} // namespace MyersDiff
