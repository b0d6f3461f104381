#pragma once

#include <QDoubleSpinBox>
#include <QList>

// A double spin box whose steps move along a list of suggested values, while
// any value in between can still be typed.
class DoubleSpinBoxWithSuggestions : public QDoubleSpinBox
{
    Q_OBJECT
public:
    explicit DoubleSpinBoxWithSuggestions(QWidget* parent = nullptr);

    void setSuggestions(QList<double> values) { suggestions = std::move(values); }
    QList<double> getSuggestions() const { return suggestions; }

    void stepBy(int steps) override;

private:
    QList<double> suggestions;
};
