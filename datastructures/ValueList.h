#ifndef BNSL_DATASTRUCTURES_VALUELIST_H
#define BNSL_DATASTRUCTURES_VALUELIST_H

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace datastructures {

// The value texts of a variable, in index order. A list either holds its
// texts or stands for k placeholder texts "Value_0" ... "Value_<k-1>" (what a
// score file's arity line declares); a placeholder text is made only when it
// is asked for, so a declared arity costs nothing per value. Texts are handed
// out by value.
class ValueList {
public:
    typedef std::string value_type;
    typedef std::size_t size_type;

    class const_iterator {
    public:
        typedef std::input_iterator_tag iterator_category;
        typedef std::string value_type;
        typedef std::ptrdiff_t difference_type;
        typedef const std::string *pointer;
        typedef std::string reference;

        const_iterator(const ValueList *list, std::size_t position) : list(list), position(position) {}
        std::string operator*() const { return (*list)[position]; }
        const_iterator &operator++() {
            ++position;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++position;
            return before;
        }
        bool operator==(const const_iterator &other) const { return position == other.position; }
        bool operator!=(const const_iterator &other) const { return position != other.position; }

    private:
        const ValueList *list;
        std::size_t position;
    };
    typedef const_iterator iterator;

    ValueList() {}
    ValueList(std::vector<std::string> texts) : texts(std::move(texts)) {}
    ValueList(std::initializer_list<std::string> texts) : texts(texts) {}

    // Stands for the placeholders Value_0 ... Value_<count-1> (none when
    // count is 0).
    void assignPlaceholders(std::size_t count) {
        texts.clear();
        placeholders = count;
    }

    std::size_t size() const { return placeholders > 0 ? placeholders : texts.size(); }
    bool empty() const { return size() == 0; }
    // No range check: i < size().
    std::string operator[](std::size_t i) const {
        return placeholders > 0 ? "Value_" + std::to_string(i) : texts[i];
    }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

    void clear() {
        texts.clear();
        placeholders = 0;
    }
    void push_back(const std::string &text) {
        if (placeholders > 0) {
            texts = *this;
            placeholders = 0;
        }
        texts.push_back(text);
    }

    operator std::vector<std::string>() const {
        if (placeholders == 0) {
            return texts;
        }
        std::vector<std::string> all;
        all.reserve(placeholders);
        for (std::size_t i = 0; i < placeholders; i++) {
            all.push_back((*this)[i]);
        }
        return all;
    }

    friend bool operator==(const ValueList &a, const ValueList &b) {
        if (a.size() != b.size()) {
            return false;
        }
        if (a.placeholders > 0 && b.placeholders > 0) {
            return true;
        }
        for (std::size_t i = 0; i < a.size(); i++) {
            if (a[i] != b[i]) {
                return false;
            }
        }
        return true;
    }
    friend bool operator==(const ValueList &a, const std::vector<std::string> &b) {
        return a == ValueList(b);
    }
    friend bool operator==(const std::vector<std::string> &a, const ValueList &b) {
        return ValueList(a) == b;
    }
    friend bool operator!=(const ValueList &a, const ValueList &b) { return !(a == b); }
    friend bool operator!=(const ValueList &a, const std::vector<std::string> &b) { return !(a == b); }
    friend bool operator!=(const std::vector<std::string> &a, const ValueList &b) { return !(a == b); }

private:
    std::vector<std::string> texts;
    // The number of placeholder texts; 0 when the list holds its texts.
    std::size_t placeholders = 0;
};

} // namespace datastructures

#endif
