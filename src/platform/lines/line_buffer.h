// platform/lines/line_buffer.h -- the bytes a line holds for the host, oldest first.
// Appending one byte is a compare and a store (it runs for every byte a door
// sends); the host takes bytes from the front without moving the rest.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

class LineBuffer {
public:
    std::size_t size() const { return end_ - head_; }
    bool empty() const { return end_ == head_; }
    const char* data() const { return bytes_.get() + head_; }
    std::string_view view() const { return {data(), size()}; }

    void push_back(char c) {
        if (end_ == capacity_) makeRoom(1);
        bytes_[end_++] = c;
    }
    // Appends c only when the store has room without growing (no call made).
    bool pushIfRoom(char c) {
        if (end_ == capacity_) return false;
        bytes_[end_++] = c;
        return true;
    }
    void append(std::string_view text) {
        if (text.empty()) return;
        if (capacity_ - end_ < text.size()) makeRoom(text.size());
        std::memcpy(bytes_.get() + end_, text.data(), text.size());
        end_ += text.size();
    }
    // Drops the first n bytes (what the host took).
    void consume(std::size_t n) {
        head_ += n < size() ? n : size();
        if (head_ == end_) head_ = end_ = 0;
    }
    void clear() { head_ = end_ = 0; }

private:
    // Room for n more bytes at the end: the unread bytes move to the front,
    // and the store doubles when they alone fill half of it.
    [[gnu::noinline]] void makeRoom(std::size_t n) {
        std::size_t used = size();
        std::size_t capacity = capacity_;
        while (capacity < 2 * (used + n) || capacity < 256)
            capacity = capacity ? capacity * 2 : 256;
        if (capacity != capacity_) {
            std::unique_ptr<char[]> bigger(new char[capacity]);
            if (used) std::memcpy(bigger.get(), data(), used);
            bytes_ = std::move(bigger);
            capacity_ = capacity;
        } else if (head_) {
            std::memmove(bytes_.get(), data(), used);
        }
        head_ = 0;
        end_ = used;
    }

    std::unique_ptr<char[]> bytes_;
    std::size_t capacity_ = 0;
    std::size_t head_ = 0;
    std::size_t end_ = 0;
};
