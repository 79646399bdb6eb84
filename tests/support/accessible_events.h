#pragma once
// What a screen reader would be told: while an AccessibleEventRecorder lives, every event the
// Qt layer hands to Qt for a screen reader is noted, with the element it is about and that
// element's description (read through Qt's accessibility interface) at that moment.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QObject>
#include <QString>
#include <vector>

#include <quorvel/qt/testing.h>

namespace quorvel {

namespace windowtest {

class AccessibleEventRecorder {
  public:
    struct Event {
        QObject* object;
        QAccessible::Event type;
        QString description;  // of the element, as the event went out
    };

    AccessibleEventRecorder() {
        events().clear();
        previous_ = qt::SetAccessibleEventObserver(&Record);
    }
    ~AccessibleEventRecorder() { qt::SetAccessibleEventObserver(previous_); }
    AccessibleEventRecorder(const AccessibleEventRecorder&) = delete;
    AccessibleEventRecorder& operator=(const AccessibleEventRecorder&) = delete;

    // The events about `object` so far, oldest first.
    [[nodiscard]] std::vector<Event> About(const QObject* object) const {
        std::vector<Event> about;
        for (const Event& event : events()) {
            if (event.object == object) {
                about.push_back(event);
            }
        }
        return about;
    }
    void Clear() { events().clear(); }

  private:
    static std::vector<Event>& events() {
        static std::vector<Event> recorded;
        return recorded;
    }
    static void Record(QAccessibleEvent* event) {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(event->object());
        events().push_back(
            {event->object(), event->type(),
             element != nullptr ? element->text(QAccessible::Description) : QString()});
    }

    qt::AccessibleEventObserver previous_ = nullptr;
};

}  // namespace windowtest

}  // namespace quorvel
