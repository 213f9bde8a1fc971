// One figure's samples: float milliseconds in one block that grows in place
// (realloc: a large block is moved by remapping its pages, not copied), so
// that a million samples take 4 MB and never twice that while growing.
#pragma once

#include <cstddef>

namespace zudhost {

class Samples
{
public:
    Samples() = default;
    Samples(const Samples& other);
    Samples& operator=(const Samples& other);
    Samples(Samples&& other) noexcept;
    Samples& operator=(Samples&& other) noexcept;
    ~Samples();

    void append(float value);
    void sort();
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const float* begin() const { return m_data; }
    const float* end() const { return m_data + m_size; }
    float operator[](std::size_t i) const { return m_data[i]; }

private:
    float* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

} // namespace zudhost
