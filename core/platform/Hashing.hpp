/*
 * Builds hash values for types with several fields, mixing them in argument order from a seed of
 * 0. Dates hash by their tick count, so equal dates agree and can be fields too.
 */
#pragma once

#include "platform/Dates.hpp"

#include <boost/container_hash/hash.hpp>

#include <cstddef>
#include <functional>

namespace quillmark {

// Folds the hashes of several fields into one seed.
template <class... Fields> std::size_t hashFields(const Fields&... fields) {
    std::size_t seed = 0;
    (boost::hash_combine(seed, std::hash<Fields>{}(fields)), ...);
    return seed;
}

} // namespace quillmark

template <> struct std::hash<quillmark::Date> {
    std::size_t operator()(const quillmark::Date& date) const noexcept {
        return std::hash<quillmark::Date::rep>{}(date.time_since_epoch().count());
    }
};
