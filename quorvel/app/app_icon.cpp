/*
 * Collects six square PNG resources, 16 to 256 pixels wide, into one QIcon.
 */
#include <quorvel/app/app_icon.h>

#include <array>

#include <QString>

namespace quorvel::app {

QIcon ApplicationIcon() {
    static constexpr std::array kSizes{16, 32, 48, 64, 128, 256};
    QIcon icon;
    for (const int size : kSizes) {
        // Size 32 loads :/icons/quorvel-32.png.
        icon.addFile(QStringLiteral(":/icons/quorvel-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

}  // namespace quorvel::app
