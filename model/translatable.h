// SPDX-License-Identifier: GPL-3.0-or-later
// Marks texts of the model that the windows show in their language.
#pragma once

// PELKANO_TRANSLATABLE(context, text) is text itself: the model keeps its Japanese texts and never
// translates. The windows translate them in context, and lupdate collects them as it does Qt's
// QT_TRANSLATE_NOOP (the build passes -tr-function-alias QT_TRANSLATE_NOOP+=PELKANO_TRANSLATABLE).
#define PELKANO_TRANSLATABLE(context, text) text
