// Reads the settings object that the page sent. The command layer has already parsed the
// request, so members come in ascending key order, each key once, and a fault is named without
// a position.
#include "config/config.h"
#include "config/json_text.h"
#include "config/record_reader.h"

namespace tessel_lib::config {

namespace detail {
namespace {

// A JSON parse stores every non-negative integer as unsigned, so a signed zero can only have
// been written -0, which both readers take for a floating-point number.
bool is_minus_zero(const Json& value) {
    // is_number_integer() is true for unsigned values too, so the second test is what keeps a
    // plain 0 out.
    return value.is_number_integer() && !value.is_number_unsigned() &&
           value.get<std::int64_t>() == 0;
}

// Presents a parsed value to read_value() as a source to read from. `current_` is the value the
// next read call looks at; the object and array readers move it to each child before calling back.
// A failure stores its text in `error_` and returns false, leaving `current_` and the budget where
// they stood, so a source is finished after its first failure.
class ValueSource {
  public:
    explicit ValueSource(const Json& value) : current_(&value) {}

    template <class OnKey>
    bool read_object(std::string_view expected, OnKey&& on_key) {
        if (!current_->is_object()) return fail_type(expected);
        if (!enter()) return false;
        const Json* object = current_;
        // The callback reads the member through this same source, so `current_` must point at the
        // value before the key is handed over.
        for (const auto& [key, value] : object->get_ref<const Json::object_t&>()) {
            current_ = &value;
            if (!on_key(std::string_view(key))) return false;
        }
        current_ = object;
        // Gives the level back, so that siblings do not add up: only levels open at the same time
        // count.
        ++budget_;
        return true;
    }

    template <class OnElement>
    bool read_array(std::string_view expected, OnElement&& on_element) {
        if (!current_->is_array()) return fail_type(expected);
        if (!enter()) return false;
        const Json* array = current_;
        for (const auto& element : array->get_ref<const Json::array_t&>()) {
            current_ = &element;
            if (!on_element()) return false;
        }
        // The element reads left `current_` on the last element; the caller expects it on the
        // array again.
        current_ = array;
        ++budget_;
        return true;
    }

    // Nothing to consume here: the member's value is already current when its key is reported.
    bool colon() { return true; }

    bool read_bool(bool& value) {
        if (!current_->is_boolean()) return fail_type(kExpectBool);
        value = current_->get<bool>();
        return true;
    }

    bool read_string(std::string& value) {
        if (!current_->is_string()) return fail_type(kExpectString);
        value = current_->get_ref<const std::string&>();
        return true;
    }

    bool read_u64(std::uint64_t& value) {
        const Json& v = *current_;
        if (v.is_number_unsigned()) {
            value = v.get<std::uint64_t>();
            return true;
        }
        // Must come before the sign test: a signed zero is not below 0 and would otherwise be
        // accepted as 0.
        if (is_minus_zero(v)) return fail(invalid_type("floating point `-0.0`", kExpectU64));
        if (v.is_number_integer()) {
            const auto n = v.get<std::int64_t>();
            // A negative integer has the right type but a bad value, so -5 gets the invalid-value
            // text, while 1.5 falls through to the type error.
            if (n < 0) return fail(invalid_value(describe_found(v), kExpectU64));
            // Reached only by a positive number stored as signed, so the cast loses nothing.
            value = static_cast<std::uint64_t>(n);
            return true;
        }
        return fail_type(kExpectU64);
    }

    // Copies level by level instead of assigning, so that undeclared content obeys the same
    // nesting limit.
    bool read_any(Json& out) { return copy_value(*current_, out); }

    bool fail_duplicate(std::string_view key) { return fail(duplicate_field(key)); }

    const std::string& error_text() const { return error_; }

  private:
    bool fail(std::string message) {
        error_ = std::move(message);
        return false;
    }

    bool fail_type(std::string_view expected) {
        return fail(invalid_type(describe_found(*current_), expected));
    }

    bool enter() {
        // Stops at 1, not 0, so a budget of n allows n - 1 open levels: from 3, two calls succeed
        // (3 to 2, 2 to 1) and the third fails.
        if (budget_ == 1) return fail(std::string(kRecursionLimit));
        --budget_;
        return true;
    }

    // Copies a value kept in `extra` or `curApp`, counting its levels against the budget.
    bool copy_value(const Json& in, Json& out) {
        switch (in.type()) {
            case Json::value_t::object: {
                if (!enter()) return false;
                out = Json::object();
                auto& members = out.get_ref<Json::object_t&>();
                for (const auto& [key, value] : in.get_ref<const Json::object_t&>()) {
                    // `members[key]` creates a null slot that the recursive call fills in place;
                    // after a failure `out` is left partly filled.
                    if (!copy_value(value, members[key])) return false;
                }
                ++budget_;
                return true;
            }
            case Json::value_t::array: {
                if (!enter()) return false;
                out = Json::array();
                auto& elements = out.get_ref<Json::array_t&>();
                elements.reserve(in.size());
                for (const auto& element : in.get_ref<const Json::array_t&>()) {
                    if (!copy_value(element, elements.emplace_back())) return false;
                }
                ++budget_;
                return true;
            }
            // JSON text cannot produce these two kinds; only a value built in code can hold them.
            case Json::value_t::binary:
            case Json::value_t::discarded:
                return fail(invalid_type(describe_found(in), "any valid JSON value"));
            default:
                // A signed zero is kept as floating point, so that undeclared keys follow the same
                // rule as declared ones.
                out = is_minus_zero(in) ? Json(-0.0) : in;
                return true;
        }
    }

    // Borrowed, never owned: the value given to the constructor must outlive the source.
    const Json* current_;
    int budget_ = kNestingBudget;
    std::string error_;
};

}  // namespace
}  // namespace detail

tessel_platform::Result<Config> config_from_value(const Json& value) {
    detail::ValueSource source(value);
    Config settings;
    // On failure the partly filled settings are dropped and only the error text goes back.
    if (!detail::read_value(source, settings)) return tessel_platform::error(source.error_text());
    return settings;
}

}  // namespace tessel_lib::config
