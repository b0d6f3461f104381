#pragma once

#include <QDoubleSpinBox>
#include <QList>

class NumberEntry;

// A double spin box whose steps move along a list of suggested values, while
// any value in between can still be typed. A typed number counts once it is whole
// (see NumberEntry).
class DoubleSpinBoxWithSuggestions : public QDoubleSpinBox
{
    Q_OBJECT
public:
    explicit DoubleSpinBoxWithSuggestions(QWidget* parent = nullptr);

    void setSuggestions(QList<double> values) { suggestions = std::move(values); }
    QList<double> getSuggestions() const { return suggestions; }
    // Why the last number typed was not saved; empty once one was.
    QString refusal() const;

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    double valueFromText(const QString& text) const override;
    QString textFromValue(double value) const override;

private:
    QList<double> suggestions;
    NumberEntry* entry = nullptr;
};
