// The choice between the checked and the delta kinds of one entry.
#include "builder/entry_form.h"

namespace entry_form {

Form choose(const Sizes& s) {
    if (s.delta == 0) return Form::kChecked;
    // Encoded against another file, the delta says nothing about this file's own kinds: it
    // is taken whole or not at all.
    if (s.sourceFields != 0) return s.sourceFields + s.delta < s.checked ? Form::kSourceDelta : Form::kChecked;
    if (s.oldSize > 0) return s.delta < s.checked ? Form::kDelta : Form::kChecked;
    // A file empty in the old version is of the checked kind, never the delta kind, whose
    // new-file entries verification does not look at: a player's own content there is asked
    // about. A new file's delta is weighed against its bare size, not against the checked
    // payload (12 bytes more), as packages have always been built.
    if (!s.inOld) return s.delta < s.newSize ? Form::kDelta : Form::kChecked;
    return Form::kChecked;
}

}  // namespace entry_form
