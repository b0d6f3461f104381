#include "core/files/ZipArchive.h"
#include "files/export/XlsxWorkbook.h"
#include "support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>

// The application links every library at once: a zip library that carried its own
// copy of the zip engine's symbols once took over the workbook writer's calls and
// crashed every workbook save.
class TestLibraries : public QObject
{
    Q_OBJECT
private slots:
    void workbookAndZipArchiveAreWrittenInOneProcess()
    {
        QTemporaryDir dir;
        XlsxWorkbook workbook;
        QVERIFY(workbook.addSheet("Data"));
        QVERIFY(workbook.write(1, 1, QStringLiteral("=1+1")));
        QVERIFY2(workbook.saveAs(dir.filePath("book.xlsx")), qPrintable(workbook.errorString()));

        ZipWriter zip(dir.filePath("record.zip"));
        QVERIFY(zip.addFile("book.xlsx", dir.filePath("book.xlsx")));
        QVERIFY(zip.close());

        QFile file(dir.filePath("record.zip"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        ZipReader outer(file.readAll());
        QVERIFY(outer.first());
        QByteArray book;
        QVERIFY(outer.readCurrent(&book, 1 << 24));
        ZipReader inner(book);
        QStringList parts;
        for (bool more = inner.first(); more; more = inner.next())
            parts << inner.current().name;
        QVERIFY2(parts.contains("xl/workbook.xml"), qPrintable(parts.join(',')));
    }
};

TARVEX_TEST_MAIN(TestLibraries)
#include "tst_libraries.moc"
