#include "SecretText.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <utility>

namespace qmrdp {

SecretText::SecretText(std::size_t capacity)
    : m_data(static_cast<char *>(std::calloc(capacity + 1, 1))), m_capacity(m_data ? capacity : 0)
{
}

SecretText::SecretText(SecretText &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0))
{
}

SecretText &SecretText::operator=(SecretText &&other) noexcept
{
    if (this != &other) {
        wipe();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

void SecretText::wipe()
{
    if (m_data) {
        OPENSSL_cleanse(m_data, m_capacity + 1);
        std::free(m_data);
    }
    m_data = nullptr;
    m_size = m_capacity = 0;
}

void SecretText::setSize(std::size_t size)
{
    if (!m_data || size > m_capacity)
        return;
    m_size = size;
    m_data[size] = '\0';
}

} // namespace qmrdp
