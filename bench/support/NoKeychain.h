#pragma once
// A keyring that holds nothing and takes every write, for the benchmarks
// whose store must never reach the system's keyring.

#include "KeychainStore.h"

class NoKeychain final : public KeychainBackend {
public:
    std::expected<std::optional<QByteArray>, KeychainError> read(const QString &, const QString &) override
    {
        return std::nullopt;
    }
    int write(const QString &, const QString &, const QString &) override { return 0; }
    int remove(const QString &, const QString &) override { return 0; }
};
