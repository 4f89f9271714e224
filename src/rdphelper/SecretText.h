#pragma once
// A NUL-terminated byte text on the heap that is wiped when it goes away, so
// a decoded password never lingers in freed memory. Move-only: the bytes are
// never copied.

#include <cstddef>
#include <string_view>

namespace qmrdp {

class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::size_t capacity);
    SecretText(SecretText &&other) noexcept;
    SecretText &operator=(SecretText &&other) noexcept;
    SecretText(const SecretText &) = delete;
    SecretText &operator=(const SecretText &) = delete;
    ~SecretText() { wipe(); }

    // Wipes every byte and frees the buffer; afterwards the text is absent.
    void wipe();

    bool present() const { return m_data != nullptr; }
    char *data() { return m_data; }
    const char *c_str() const { return m_data; }
    std::size_t size() const { return m_size; }
    std::string_view view() const { return {m_data ? m_data : "", m_size}; }
    // Sets the length; the byte after it becomes the terminating NUL.
    void setSize(std::size_t size);

private:
    char *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

} // namespace qmrdp
