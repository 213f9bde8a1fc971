/*
 * Holds a growing array of floats in one malloc block that each object owns alone. Copies get a
 * block of their own, moves swap blocks, and the destructor frees what is left.
 */
#include "stats/samples.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace zudhost {

Samples::Samples(const Samples& other)
{
    *this = other;
}

Samples& Samples::operator=(const Samples& other)
{
    if (this == &other)
        return *this;
    // On a failed malloc below, the object is left empty but valid.
    std::free(m_data);
    m_data = nullptr;
    m_size = m_capacity = 0;
    if (other.m_size > 0) {
        m_data = static_cast<float*>(std::malloc(other.m_size * sizeof(float)));
        if (!m_data)
            throw std::bad_alloc();
        std::memcpy(m_data, other.m_data, other.m_size * sizeof(float));
        m_size = m_capacity = other.m_size;
    }
    return *this;
}

Samples::Samples(Samples&& other) noexcept
{
    *this = std::move(other);
}

Samples& Samples::operator=(Samples&& other) noexcept
{
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    std::swap(m_capacity, other.m_capacity);
    return *this;
}

Samples::~Samples()
{
    std::free(m_data);
}

void Samples::append(float value)
{
    if (m_size == m_capacity) {
        // Capacity runs 256, 512, 1024; a copy of 300 is full and grows to 600. If realloc fails,
        // the old block and its samples remain.
        const std::size_t capacity = std::max<std::size_t>(256, m_capacity * 2);
        void* grown = std::realloc(m_data, capacity * sizeof(float));
        if (!grown)
            throw std::bad_alloc();
        m_data = static_cast<float*>(grown);
        m_capacity = capacity;
    }
    m_data[m_size++] = value;
}

void Samples::sort()
{
    std::sort(m_data, m_data + m_size);
}

} // namespace zudhost
