// Inside the Qt layer: fitting a text into the room the layout gave it.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QString>

namespace platform {

// f at its natural width, condensed in steps of 3 % (down to 70 %) until text fits `available`
// pixels or the limit is reached.
inline QFont condensed_to(QFont f, const QString& text, int available)
{
    f.setStretch(QFont::Unstretched);
    for (int stretch = 100; stretch > 70 && QFontMetrics(f).horizontalAdvance(text) > available;) {
        stretch -= 3;
        f.setStretch(stretch);
    }
    return f;
}

} // namespace platform
