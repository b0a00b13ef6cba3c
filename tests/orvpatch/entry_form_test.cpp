// The kind a changed or new file is stored as, chosen on payload sizes: each branch of the
// choice and the ties that keep the checked kind.
#include <gtest/gtest.h>

#include "builder/entry_form.h"

namespace {

using entry_form::Form;

struct Case {
    const char* what;
    entry_form::Sizes sizes;
    Form form;
};

TEST(EntryForm, ChosenOnPayloadSizes) {
    // {inOld, oldSize, newSize, checked, delta, sourceFields}
    const Case cases[] = {
        {"no delta encoded: checked", {true, 100, 100, 40, 0, 0}, Form::kChecked},
        {"no delta for a new file: checked", {false, 0, 100, 112, 0, 0}, Form::kChecked},
        {"changed, delta smaller than the records", {true, 100, 100, 40, 39, 0}, Form::kDelta},
        {"changed, delta as large as the records: checked", {true, 100, 100, 40, 40, 0}, Form::kChecked},
        {"changed, records smaller", {true, 100, 100, 40, 90, 0}, Form::kChecked},
        {"new, delta smaller than the file", {false, 0, 100, 112, 99, 0}, Form::kDelta},
        {"new, delta as large as the file: checked", {false, 0, 100, 112, 100, 0}, Form::kChecked},
        // Weighed against the bare size, not the checked payload.
        {"new, delta between the file and its checked payload: checked", {false, 0, 100, 112, 105, 0},
         Form::kChecked},
        {"empty in the old version: checked whatever the delta", {true, 0, 100, 112, 1, 0}, Form::kChecked},
        {"another file's source, smaller with its fields", {true, 100, 100, 40, 20, 19}, Form::kSourceDelta},
        {"another file's source, as large with its fields: checked", {true, 100, 100, 40, 20, 20}, Form::kChecked},
        {"another file's source, never its bare delta when the fields make it larger",
         {true, 100, 100, 40, 30, 20}, Form::kChecked},
        {"another file's source for a new file, against the checked payload", {false, 0, 100, 112, 100, 11},
         Form::kSourceDelta},
        {"another file's source for a file empty in the old version", {true, 0, 100, 112, 50, 20},
         Form::kSourceDelta},
        {"another file's source, no delta encoded: checked", {true, 100, 100, 40, 0, 20}, Form::kChecked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(entry_form::choose(c.sizes), c.form);
    }
}

}  // namespace
