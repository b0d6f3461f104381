/*
 * Pins down the results of the numeric helpers for lists, angles, rounding and points, above all
 * at the edges: empty lists, NaN, infinities, int overflow and reversed bounds. Most expected
 * values are small enough to work out by hand; the last slot instead sends a longer signal to
 * numpy in a child process and compares the statistics. Slots ending in _data supply rows to the
 * slot of the same name. No slot depends on another, since inputs and outputs are local to each.
 */
#include "support/TestMain.h"
#include "support/WaitGuard.h"

#include "core/numeric/NumericFunctions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cmath>
#include <limits>

namespace {
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// NaN is unequal to itself, so a plain == would fail the rows that expect it. Other values must
// match exactly, without the relative tolerance QCOMPARE allows for doubles.
bool sameDouble(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}
} // namespace

class TestNumeric : public QObject
{
    Q_OBJECT
private slots:
    void averages()
    {
        // An empty list gives 0 in each overload tried here instead of dividing by a count of
        // zero.
        QCOMPARE(average(QList<int>{}), 0);
        QCOMPARE(average(QList<int>{7}), 7);
        // Integer averages are cut toward zero: 3 / 2 gives 1 and -3 / 2 gives -1, where rounding
        // down would give -2.
        QCOMPARE(average(QList<int>{1, 2}), 1);
        QCOMPARE(average(QList<int>{-1, -2}), -1);
        // The int sum must not wrap around.
        QCOMPARE(average(QList<int>{INT_MAX, INT_MAX}), INT_MAX);
        QCOMPARE(average(QList<float>{}), 0.0f);
        QCOMPARE(average(QList<float>{1.0f, 2.0f}), 1.5f);
        QCOMPARE(average(std::vector<float>{}), 0.0f);
        QCOMPARE(average(std::vector<float>{2.0f, 4.0f, 9.0f}), 5.0f);
        QCOMPARE(average(QList<double>{}), 0.0);
        QCOMPARE(average(QList<double>{0.5}), 0.5);
        QCOMPARE(average(std::vector<double>{1.0, 2.0, 4.0, 5.0}), 3.0);
        QCOMPARE(sum(QList<double>{}), 0.0);
        // Doubles near 1e16 lie 2 apart, so adding 1.0 is lost and the rest cancels to 0. A
        // compensated or reordered sum would give 1 and fail here.
        QCOMPARE(sum(QList<double>{1e16, 1.0, -1e16}), 0.0); // list order, double precision
    }

    void conversionsAndScaling()
    {
        const QList<double> d{0.1, -2.5, 1e40};
        const QList<float> f = convertVectorDoubleToFloat(d);
        QCOMPARE(f.size(), 3);
        QCOMPARE(f[0], 0.1f);
        // 1e40 is beyond the largest float, about 3.4e38, and turns into infinity rather than
        // being clamped.
        QVERIFY(std::isinf(f[2]));
        QCOMPARE(convertVectorFloatToDouble(QList<float>{0.5f, -1.0f}), (QList<double>{0.5, -1.0}));
        QCOMPARE(stdVectorDoubleToFloat({1.5, 2.0}), (std::vector<float>{1.5f, 2.0f}));

        QList<double> values{1, 2, 3};
        QCOMPARE(multiplyVector(values, 2.0), (QList<double>{2, 4, 6}));
        // multiplyVector returns a new list and must leave its argument alone; the Inplace form is
        // the one that changes it.
        QCOMPARE(values, (QList<double>{1, 2, 3}));
        multiplyVectorInplace(values, -1.0);
        QCOMPARE(values, (QList<double>{-1, -2, -3}));
        QList<float> floats{1, 2};
        multiplyVectorInplace(floats, 0.5f);
        QCOMPARE(floats, (QList<float>{0.5f, 1.0f}));
        // The input is already halved by the call above: 0.5 * 4 = 2 and 1 * 4 = 4.
        QCOMPARE(multiplyVector(floats, 4.0f), (QList<float>{2.0f, 4.0f}));
    }

    void medians()
    {
        QCOMPARE(median(QList<double>{}), 0.0);
        QCOMPARE(median(QList<int>{}), 0);
        QCOMPARE(median(QList<float>{}), 0.0f);
        QCOMPARE(median(std::vector<double>{}), 0.0);
        QCOMPARE(median(std::vector<float>{}), 0.0f);

        const QList<double> odd{3, 1, 2};
        QCOMPARE(median(odd), 2.0);
        // The median needs sorted values, but the caller's list has to keep its order.
        QCOMPARE(odd, (QList<double>{3, 1, 2}));
        // With an even count the two middle values are averaged: (2 + 3) / 2 = 2.5. The int
        // overload cuts the same result to 2.
        QCOMPARE(median(QList<double>{4, 1, 3, 2}), 2.5);
        QCOMPARE(median(QList<float>{4, 1, 3, 2}), 2.5f);
        QCOMPARE(median(QList<int>{4, 1, 3, 2}), 2);
        // Adding the two middle values as int would overflow, so the sum needs a wider type.
        QCOMPARE(median(QList<int>{INT_MAX, INT_MAX - 2}), INT_MAX - 1);
        QCOMPARE(median(std::vector<float>{5, 1, 3}), 3.0f);
        QCOMPARE(median(std::vector<double>{5, 1, 3, 9}), 4.0);
        // NaN sorts after every number, so the sort stays well defined.
        QCOMPARE(median(QList<double>{notANumber, 1, 2}), 2.0);
        // Sorted, the list is 1, NaN, NaN, so the middle value is itself NaN. A single NaN, as
        // above, just moves to the end.
        QVERIFY(std::isnan(median(QList<double>{notANumber, notANumber, 1})));
    }

    void medianParams_data()
    {
        QTest::addColumn<uint>("center");
        QTest::addColumn<uint>("halfWidth");
        QTest::addColumn<double>("expected");
        // The rows index into {5, 1, 9, 7, 3}. Center 2 with half width 1 takes 1, 9, 7, whose
        // median is 7.
        QTest::newRow("inside") << 2u << 1u << 7.0;
        // A window that sticks out at either end gives 0; it is not shortened to the part that
        // fits.
        QTest::newRow("before start") << 0u << 1u << 0.0;
        QTest::newRow("past end") << 4u << 1u << 0.0;
        QTest::newRow("whole list") << 2u << 2u << 5.0;
        QTest::newRow("half width 0") << 3u << 0u << 7.0;
        QTest::newRow("center past end") << 5u << 0u << 0.0;
        // In 32-bit unsigned arithmetic 4294967295 + 1 is 0, which would pass a simple check of
        // the window's end against the list size.
        QTest::newRow("no unsigned wrap") << 4294967295u << 1u << 0.0;
    }
    void medianParams()
    {
        QFETCH(uint, center);
        QFETCH(uint, halfWidth);
        QFETCH(double, expected);
        // The leading :: is required: inside this class the plain name means the slot, which hides
        // the function.
        QCOMPARE(::medianParams(QList<double>{5, 1, 9, 7, 3}, center, halfWidth), expected);
    }

    void meanVarianceDeviation()
    {
        // Starting at -1 shows that the zeros expected further down are really written and not
        // left over.
        double m = -1, v = -1, d = -1;
        m_d_cko(QList<double>{2, 4, 4, 4, 5, 5, 7, 9}, &m, &v, &d);
        QCOMPARE(m, 5.0);
        // The squared distances from the mean 5 add up to 32 and are divided by n - 1 = 7.
        // Dividing by all 8 values would give 4.
        QCOMPARE(v, 32.0 / 7.0);
        QCOMPARE(d, std::sqrt(32.0 / 7.0));
        m_d_cko(QList<double>{3.5}, &m, &v, &d);
        QCOMPARE(m, 3.5);
        QCOMPARE(v, 0.0);
        QCOMPARE(d, 0.0);
        m_d_cko(QList<double>{}, &m, &v, &d);
        QCOMPARE(m, 0.0);
        QCOMPARE(v, 0.0);
        QCOMPARE(d, 0.0);
        // Outputs the caller does not want may be null. For 1 and 3 the squares add up to 2,
        // divided by 1, so the deviation is the root of 2.
        m_d_cko(QList<double>{1, 3}, nullptr, nullptr, &d);
        QCOMPARE(d, std::sqrt(2.0));

        float fm = -1, fv = -1, fd = -1;
        m_d_cko(QList<float>{2, 4, 4, 4, 5, 5, 7, 9}, &fm, &fv, &fd);
        QCOMPARE(fm, 5.0f);
        QCOMPARE(fv, 32.0f / 7.0f);
        m_d_cko(QList<float>{3.5f}, &fm, &fv, &fd);
        QCOMPARE(fm, 3.5f);
        // The overloads differ for a single value: float gives NaN for variance and deviation,
        // double gives 0. With an empty list both give 0.
        QVERIFY(std::isnan(fv));
        QVERIFY(std::isnan(fd));
        m_d_cko(QList<float>{}, &fm, &fv, &fd);
        QCOMPARE(fm, 0.0f);
        QCOMPARE(fv, 0.0f);
        QCOMPARE(fd, 0.0f);
    }

    void minmaxForms()
    {
        int imin = 42, imax = 43;
        minmax(QList<int>{}, imin, imax);
        // An empty list leaves both outputs as they were, so callers must set them beforehand if
        // the list can be empty.
        QCOMPARE(imin, 42);
        QCOMPARE(imax, 43);
        minmax(QList<int>{3, -7, 12, 0}, imin, imax);
        QCOMPARE(imin, -7);
        QCOMPARE(imax, 12);
        minmax(std::vector<int>{5}, imin, imax);
        QCOMPARE(imin, 5);
        QCOMPARE(imax, 5);

        float fmin = 0, fmax = 0;
        minmax(QList<float>{static_cast<float>(notANumber), 1, 2}, fmin, fmax);
        // A NaN in first place ends up as both results, while one further on is passed over, as
        // the next case shows. Comparisons with NaN are false, so a scan that starts from the
        // first value never replaces it.
        QVERIFY(std::isnan(fmin) && std::isnan(fmax));
        minmax(std::vector<float>{1, static_cast<float>(notANumber), -2}, fmin, fmax);
        QCOMPARE(fmin, -2.0f);
        QCOMPARE(fmax, 1.0f);

        double dmin = 9, dmax = 9;
        minmax(std::vector<double>{}, dmin, dmax);
        QCOMPARE(dmin, 9.0);
        minmax(QList<double>{-infinity, 0, infinity}, dmin, dmax);
        QCOMPARE(dmin, -infinity);
        QCOMPARE(dmax, infinity);
    }

    void smoothen()
    {
        // Each value becomes the average of itself and the ones after it: (1+2+3)/3 = 2, then 3,
        // then 4. The last window - 1 places have no full window and repeat the final average,
        // which keeps the length.
        QCOMPARE(smoothenVector(QList<int>{1, 2, 3, 4, 5}, 3), (QList<int>{2, 3, 4, 4, 4}));
        // Integer averages are cut toward zero here as well: -3 / 2 gives -1.
        QCOMPARE(smoothenVector(QList<int>{-1, -2, 0}, 2), (QList<int>{-1, -1, -1}));
        QCOMPARE(smoothenVector(QList<double>{1, 2, 3, 4}, 2), (QList<double>{1.5, 2.5, 3.5, 3.5}));
        QCOMPARE(smoothenVector(QList<float>{0, 3, 6}, 2), (QList<float>{1.5f, 4.5f, 4.5f}));
        const QList<double> list{1, 5, 2};
        // The list comes back unchanged for windows below 2 and for windows as long as the list or
        // longer. With three values, 2 is the one size that smooths.
        for (int window : {-1, 0, 1, 3, 4})
            QCOMPARE(smoothenVector(list, window), list);
        QCOMPARE(smoothenVector(QList<double>{}, 2), QList<double>{});
    }

    void clamping_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("expected");
        QTest::newRow("inside") << 5.0 << 0.0 << 10.0 << 5.0;
        QTest::newRow("below") << -1.0 << 0.0 << 10.0 << 0.0;
        QTest::newRow("above") << 11.0 << 0.0 << 10.0 << 10.0;
        // With reversed bounds the lower one is tested first: 5 is below 10 and becomes 10, while
        // 20 passes that test and is then cut to 0. Swapping the two tests would change these
        // results.
        QTest::newRow("reversed below min") << 5.0 << 10.0 << 0.0 << 10.0;
        QTest::newRow("reversed above min") << 20.0 << 10.0 << 0.0 << 0.0;
        QTest::newRow("nan stays") << notANumber << 0.0 << 1.0 << notANumber;
    }
    void clamping()
    {
        QFETCH(double, value);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(double, expected);
        QVERIFY(sameDouble(limit(value, min, max), expected));
        QVERIFY(sameDouble(cropToMinMax(value, min, max), expected));
        QVERIFY(sameDouble(double(limit(float(value), float(min), float(max))), expected));
        // Converting NaN to int is undefined behaviour, so that row stays with the floating-point
        // overloads.
        if (!std::isnan(value)) {
            QCOMPARE(double(limit(int(value), int(min), int(max))), expected);
            QCOMPARE(double(cropToMinMax(int(value), int(min), int(max))), expected);
        }
    }

    void angles_data()
    {
        QTest::addColumn<double>("angle");
        QTest::addColumn<double>("to180");
        QTest::addColumn<double>("to360");
        // Both ends of a range belong to it, so -180 and 180 stay apart in the first column
        // although they are the same direction.
        QTest::newRow("-180") << -180.0 << -180.0 << 180.0;
        QTest::newRow("180") << 180.0 << 180.0 << 180.0;
        QTest::newRow("181") << 181.0 << -179.0 << 181.0;
        QTest::newRow("540") << 540.0 << 180.0 << 180.0;
        QTest::newRow("0") << 0.0 << 0.0 << 0.0;
        QTest::newRow("360") << 360.0 << 0.0 << 360.0;
        // Values above the range come down by whole turns until they first fit: 720 stops at 360
        // and does not go on to 0, while an angle of 0 stays 0.
        QTest::newRow("720") << 720.0 << 0.0 << 360.0;
        QTest::newRow("-90") << -90.0 << -90.0 << 270.0;
        // Three turns are added: -1000 + 1080 = 80.
        QTest::newRow("-1000") << -1000.0 << 80.0 << 80.0;
        // This is ten billion turns plus 90 degrees. Removing one turn at a time would take that
        // many steps, so the count has to be computed.
        QTest::newRow("far positive") << 3600000000000.0 + 90 << 90.0 << 90.0;
        QTest::newRow("far negative") << -3600000000000.0 - 90 << -90.0 << 270.0;
        QTest::newRow("infinite") << infinity << notANumber << notANumber;
        QTest::newRow("nan") << notANumber << notANumber << notANumber;
    }
    void angles()
    {
        QFETCH(double, angle);
        QFETCH(double, to180);
        QFETCH(double, to360);
        // QVERIFY2 prints the value that was returned; a bare check would report just the failed
        // expression.
        QVERIFY2(sameDouble(limitAngle180(angle), to180), qPrintable(QString::number(limitAngle180(angle))));
        QVERIFY2(sameDouble(limitAngle360(angle), to360), qPrintable(QString::number(limitAngle360(angle))));
    }

    void limitAngleCustomRange()
    {
        QCOMPARE(limitAngle(-30.0, 0.0, 720.0), 330.0);
        // The smallest number of turns that fits is used: 1000 - 360 = 640, although 280 lies in
        // the range too.
        QCOMPARE(limitAngle(1000.0, 0.0, 720.0), 640.0);
        // A range narrower than 360 may end below low.
        QCOMPARE(limitAngle(200.0, 0.0, 90.0), -160.0);
        // The nearest fitting angle is 10 + 360 * 2777777778 = 1000000000090.
        QCOMPARE(limitAngle(10.0, 1e12, 1e12 + 360), 1000000000090.0);
        QVERIFY(std::isnan(limitAngle(10.0, -infinity, 0.0)));
        // 10 already lies between these bounds, yet the result is NaN: a range this large is
        // refused before the angle's position matters.
        QVERIFY(std::isnan(limitAngle(10.0, 0.0, 1e300)));
    }

    void roundDown_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<double>("expected");
        QTest::newRow("down") << 2.678 << 2 << 2.67;
        // Rounding goes toward minus infinity, not toward zero: -267.1 becomes -268.
        QTest::newRow("negative down") << -2.671 << 2 << -2.68;
        // The number of decimals is held between 0 and 10. Here 12 acts as 10, and -3 in the next
        // row acts as 0.
        QTest::newRow("clamped to 10") << 1.123456789012 << 12 << 1.1234567890;
        QTest::newRow("negative decimals") << 2.9 << -3 << 2.0;
        // Scaled by 100 this is 12345678950, too large for an int, and the value must still come
        // back intact.
        QTest::newRow("beyond int range") << 123456789.5 << 2 << 123456789.5;
    }
    void roundDown()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(double, expected);
        QCOMPARE(roundTo(value, decimals), expected);
        // The float overload is compared with the double one on the same widened float. Using the
        // original double would mix in the error of converting it to float.
        QCOMPARE(roundTo(float(value), decimals), float(roundTo(double(float(value)), decimals)));
    }

    void powers()
    {
        QCOMPARE(powerInt(2, 0), 2.0);
        QCOMPARE(powerInt(2, 1), 2.0);
        QCOMPARE(powerInt(2, 10), 1024.0);
        QCOMPARE(powerInt(-3, 3), -27.0);
        QCOMPARE(powerInt(0.5, 2), 0.25);
    }

    void points()
    {
        const QPoint a(3, 4), b(0, 0);
        QCOMPARE(deltaPoint(a, b), QPoint(3, 4));
        QCOMPARE(distance(a, b), 5.0);
        // 80000 squared is 6.4e9, beyond int, so the squares must be formed in a wider type.
        QCOMPARE(distance(QPoint(-40000, 0), QPoint(40000, 0)), 80000.0);
        QCOMPARE(distanceX(QPoint(1, 9), QPoint(-4, 2)), 5.0);
        QCOMPARE(distanceY(QPoint(1, 9), QPoint(-4, 2)), 7.0);
        // Halves are cut toward zero on both axes: 3 / 2 gives 1 and -3 / 2 gives -1.
        QCOMPARE(middlePoint(QPoint(0, 0), QPoint(3, -3)), QPoint(1, -1));
        QCOMPARE(middlePoint(QPoint(-1, -1), QPoint(0, 0)), QPoint(0, 0));
        // The coordinates must be added in a wider type, since INT_MAX twice overflows int.
        QCOMPARE(middlePoint(QPoint(INT_MAX, 0), QPoint(INT_MAX, 0)), QPoint(INT_MAX, 0));
        // The sums 4 and -4 are divided by the count of 3 and cut to 1 and -1.
        QCOMPARE(middlePoint(QList<QPoint>{{0, 0}, {1, 1}, {3, -5}}), QPoint(1, -1));
        QCOMPARE(middlePoint(QList<QPoint>{}), QPoint(0, 0));
    }

    // numpy is the reference for the statistics of a longer signal.
    void statisticsMatchNumpy()
    {
        QList<double> signal;
        // An odd length of 1001 gives a single middle value; dropping the last element later tests
        // the even case.
        for (int i = 0; i < 1001; ++i)
            signal.append(std::sin(i * 0.37) * 50 + std::fmod(i * 7.31, 3.0) - i * 0.01);

        QJsonArray array;
        for (double v : std::as_const(signal))
            array.append(v);
        QProcess python;
        // The script has to mirror the conventions of the C++ side: ddof=1 divides by n - 1, and
        // the slice 490:511 holds the 21 values around index 500. A 'valid' convolution yields
        // 1001 - 6 = 995 averages, and repeating the last one six times restores the length.
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(
            "import sys, json, numpy as np\n"
            "x = np.array(json.load(sys.stdin))\n"
            "w = 7\n"
            "s = np.convolve(x, np.ones(w) / w, mode='valid')\n"
            "s = np.concatenate([s, np.repeat(s[-1], w - 1)])\n"
            "print(json.dumps({'mean': x.mean(), 'var': x.var(ddof=1), 'std': x.std(ddof=1),\n"
            "  'median': float(np.median(x)), 'median_even': float(np.median(x[:-1])),\n"
            "  'window': float(np.median(x[490:511])), 'smooth': s.tolist()}))\n")});
        if (!python.waitForStarted(TestWaitGuardMs))
            QSKIP("/usr/bin/python3 is not available");
        python.write(QJsonDocument(array).toJson(QJsonDocument::Compact));
        // json.load reads until its input ends, so without closing the channel the script would
        // wait and the test would run into the timeout.
        python.closeWriteChannel();
        QVERIFY(python.waitForFinished(TestWaitGuardMs));
        // A missing numpy makes the import fail and the slot is skipped. Other errors in the
        // script have the same effect, so read the message before relying on a skip.
        if (python.exitCode() != 0)
            QSKIP(qPrintable("numpy reference failed: " + QString::fromUtf8(python.readAllStandardError())));
        const QJsonObject ref = QJsonDocument::fromJson(python.readAllStandardOutput()).object();

        double m = 0, v = 0, d = 0;
        m_d_cko(signal, &m, &v, &d);
        QVERIFY(qAbs(m - ref["mean"].toDouble()) < 1e-12);
        // Variance and deviation are compared by ratio, so the tolerance grows with their size;
        // the mean is held to an absolute difference.
        QVERIFY(qAbs(v / ref["var"].toDouble() - 1) < 1e-12);
        QVERIFY(qAbs(d / ref["std"].toDouble() - 1) < 1e-12);
        QCOMPARE(median(signal), ref["median"].toDouble());
        QCOMPARE(median(signal.mid(0, 1000)), ref["median_even"].toDouble());
        QCOMPARE(::medianParams(signal, 500, 10), ref["window"].toDouble());

        const QList<double> smooth = smoothenVector(signal, 7);
        const QJsonArray expected = ref["smooth"].toArray();
        // The sizes are compared before the loop because it indexes both lists with the same
        // counter.
        QCOMPARE(smooth.size(), expected.size());
        for (qsizetype i = 0; i < smooth.size(); ++i)
            QVERIFY2(qAbs(smooth[i] - expected[i].toDouble()) < 1e-9, qPrintable(QString::number(i)));
    }
};

TARVEX_TEST_MAIN(TestNumeric)
#include "tst_numeric.moc"
