#pragma once
// A minimal edit script between two sequences of symbols (Myers' O(ND)
// difference algorithm in its linear-space form: the middle snake, then
// both halves). Symbols are integers, so lines are compared once when they
// are numbered, not at every step.

#include <span>
#include <vector>

namespace MyersDiff {

struct Script {
    std::vector<bool> removed;  // per symbol of the old sequence
    std::vector<bool> inserted; // per symbol of the new sequence
};

Script editScript(std::span<const int> oldSymbols, std::span<const int> newSymbols);

} // namespace MyersDiff
