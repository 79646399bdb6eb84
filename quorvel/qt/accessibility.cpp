#include <quorvel/qt/accessibility.h>

#include <QAccessibleImageInterface>
#include <QAccessibleWidget>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <memory>
#include <utility>

#include <quorvel/qt/picture_view.h>
#include <quorvel/qt/testing.h>

namespace quorvel::qt {
namespace {

constexpr const char* kRoleProperty = "quorvelAccessibleRole";

AccessibleEventObserver g_eventObserver = nullptr;

// The picture area as an image: the description says what it shows and how large it is, and
// the image interface gives the size to tools that ask for it itself. What the picture is for
// (the widget's own description) is its help text.
class PictureViewAccessible final : public QAccessibleWidget, public QAccessibleImageInterface {
  public:
    explicit PictureViewAccessible(PictureView* view)
        : QAccessibleWidget(view, QAccessible::Graphic) {}

    [[nodiscard]] QString text(QAccessible::Text kind) const override {
        switch (kind) {
            case QAccessible::Description:
                // Not Qt's own description, which falls back to the tooltip: that repeats the
                // size.
                return View()->ContentText();
            case QAccessible::Help:
                if (!View()->accessibleDescription().isEmpty()) {
                    return View()->accessibleDescription();
                }
                break;
            default:
                break;
        }
        return QAccessibleWidget::text(kind);
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ImageInterface) {
            return static_cast<QAccessibleImageInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    [[nodiscard]] QString imageDescription() const override { return View()->ContentText(); }
    [[nodiscard]] QSize imageSize() const override { return View()->size(); }
    [[nodiscard]] QPoint imagePosition() const override { return View()->mapToGlobal(QPoint()); }

  private:
    [[nodiscard]] const PictureView* View() const {
        return static_cast<const PictureView*>(widget());
    }
};

// A widget in the role that SetAccessibleRole gave it (QAccessibleWidget itself cannot be
// destroyed from outside).
class RoleAccessible final : public QAccessibleWidget {
  public:
    using QAccessibleWidget::QAccessibleWidget;
};

// Qt asks once for each class of an object's hierarchy, most derived first, until a factory
// answers; it owns what it is given.
QAccessibleInterface* MakeAccessible(const QString& className, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) {
        return nullptr;
    }
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String(PictureView::staticMetaObject.className())) {
        return std::make_unique<PictureViewAccessible>(static_cast<PictureView*>(widget)).release();
    }
    const QVariant role = widget->property(kRoleProperty);
    if (role.isValid()) {
        return std::make_unique<RoleAccessible>(widget,
                                                static_cast<QAccessible::Role>(role.toInt()))
            .release();
    }
    return nullptr;
}

}  // namespace

AccessibleEventObserver SetAccessibleEventObserver(AccessibleEventObserver observer) {
    return std::exchange(g_eventObserver, observer);
}

void NotifyAccessibility(QAccessibleEvent& event) {
    if (g_eventObserver != nullptr) {
        g_eventObserver(&event);
    }
    QAccessible::updateAccessibility(&event);
}

void InstallAccessibleFactory() {
    // Qt ignores a factory it has already, and forgets them all with the application: install
    // every time rather than once per process.
    QAccessible::installFactory(&MakeAccessible);
}

void SetAccessibleRole(QWidget& widget, QAccessible::Role role) {
    InstallAccessibleFactory();
    widget.setProperty(kRoleProperty, static_cast<int>(role));
}

}  // namespace quorvel::qt
