/*
 * Holds the fixed texts, colours and channel lists of the smr and attention indices. The formulas
 * are expression text joined from the band names, so a renamed band carries over into its formula.
 * Being inline, the constants are one shared object across the sources that include them.
 */
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

// Names, colours, channels and formulas of the built-in user indices. Each constant
// built from others is defined after them, so it is initialised after them.

inline const QString SmrName = QStringLiteral("smr");
inline const QString SmrBandName = SmrName + QStringLiteral("1");
inline const QString SmrColorName = QStringLiteral("#d2810d");
inline const QColor SmrColor = QColor(SmrColorName);
inline const QStringList SmrChannels = {QStringLiteral("T3"), QStringLiteral("T4"),
                                        QStringLiteral("C3"), QStringLiteral("C4")};
// Gives "10*smr1": the 'g' format writes 10.0 without decimals.
inline const QString SmrFormula = QString::number(10.0, 'g', 6) + QStringLiteral("*")
                                  + SmrBandName;

inline const QString AttentionName = QStringLiteral("attention");
inline const QString AttentionColorName = QStringLiteral("#811fe3");
inline const QColor AttentionColor = QColor(AttentionColorName);
inline const QString AttentionBetaName = QStringLiteral("a_beta1");
// The same four channels as for theta below, so the ratio compares both bands at the same places.
inline const QStringList AttentionBetaChannels = {QStringLiteral("F3"), QStringLiteral("F4"),
                                                  QStringLiteral("Fp1"), QStringLiteral("Fp2")};
inline const QString AttentionThetaName = QStringLiteral("a_theta_f");
inline const QStringList AttentionThetaChannels = {QStringLiteral("F3"), QStringLiteral("F4"),
                                                   QStringLiteral("Fp1"),
                                                   QStringLiteral("Fp2")};
// Gives "Math.min(100, 100*a_beta1/a_theta_f)": values 3 and 4 yield 75, while 5 and 4 would yield
// 125 and are capped at 100.
inline const QString AttentionFormula = QStringLiteral("Math.min(100, 100*") + AttentionBetaName
                                        + QStringLiteral("/") + AttentionThetaName
                                        + QStringLiteral(")");
