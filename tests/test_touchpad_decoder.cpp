#include <QtTest>

class TPlaceholder : public QObject {
    Q_OBJECT
};

QTEST_MAIN(TPlaceholder)
#include "test_touchpad_decoder.moc"
