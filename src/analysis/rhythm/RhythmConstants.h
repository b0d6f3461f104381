#pragma once

#include <QColor>
#include <QString>

// Names, symbols and colours of the five standard rhythms and of the two meta
// indices. Everything that draws or keys rhythms uses these instead of literals.
// Definitions within this header are ordered, so each colour is built after its text.

inline const QString AlphaName = QStringLiteral("alpha");
inline const QString AlphaSymbol = QStringLiteral("α");
inline const QString AlphaColorName = QStringLiteral("#7C2");
inline const QColor AlphaColor = QColor(AlphaColorName);

inline const QString BetaName = QStringLiteral("beta");
inline const QString BetaSymbol = QStringLiteral("β");
inline const QString BetaColorName = QStringLiteral("#C21");
inline const QColor BetaColor = QColor(BetaColorName);

inline const QString DeltaName = QStringLiteral("delta");
inline const QString DeltaSymbol = QStringLiteral("δ");
inline const QString DeltaColorName = QStringLiteral("#657");
inline const QColor DeltaColor = QColor(DeltaColorName);

inline const QString GammaName = QStringLiteral("gamma");
inline const QString GammaSymbol = QStringLiteral("γ");
inline const QString GammaColorName = QStringLiteral("#EB0");
inline const QColor GammaColor = QColor(GammaColorName);

inline const QString ThetaName = QStringLiteral("theta");
inline const QString ThetaSymbol = QStringLiteral("θ");
inline const QString ThetaColorName = QStringLiteral("#28D");
inline const QColor ThetaColor = QColor(ThetaColorName);

// Series colours of the meditation and concentration indices; meditation shares alpha's.
inline const QString MeditationColorName = QStringLiteral("#7C2");
inline const QColor MeditationColor = QColor(MeditationColorName);
inline const QString ConcentrationColorName = QStringLiteral("#C30");
inline const QColor ConcentrationColor = QColor(ConcentrationColorName);
