#include "SecretText.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <utility>

namespace qmrdp {

SecretText::SecretText(std::size_t capacity)
    : data_(static_cast<char *>(std::calloc(capacity + 1, 1))), capacity_(data_ ? capacity : 0)
{
}

SecretText::SecretText(SecretText &&other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0))
{
}

SecretText &SecretText::operator=(SecretText &&other) noexcept
{
    if (this != &other) {
        wipe();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void SecretText::wipe()
{
    if (data_) {
        OPENSSL_cleanse(data_, capacity_ + 1);
        std::free(data_);
    }
    data_ = nullptr;
    size_ = capacity_ = 0;
}

void SecretText::set_size(std::size_t size)
{
    if (!data_ || size > capacity_)
        return;
    size_ = size;
    data_[size] = '\0';
}

} // namespace qmrdp
