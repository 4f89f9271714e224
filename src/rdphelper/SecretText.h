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

    bool present() const { return data_ != nullptr; }
    char *data() { return data_; }
    const char *c_str() const { return data_; }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {data_ ? data_ : "", size_}; }
    // Sets the length; the byte after it becomes the terminating NUL.
    void set_size(std::size_t size);

private:
    char *data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace qmrdp
