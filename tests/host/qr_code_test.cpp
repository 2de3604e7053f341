// The QR code of the play address in its three drawings: each one, read
// back module by module, must be the matrix the library made, with the
// light quiet zone a reader needs around it.

#include <stdexcept>
#include <string>
#include <vector>

#include <QImage>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include "HostTestSupport.h"
#include "QrCode.h"
#include "QrCodeWidget.h"

namespace {

using remoting::kQrQuietZone;
using remoting::QrMatrix;

const std::string kAddress = "http://192.168.1.20:16000/play/";

// A grid of the whole drawing, quiet zone included; true is dark.
using Grid = std::vector<std::vector<bool>>;

Grid Expected(const QrMatrix& matrix) {
  const int side = matrix.width + 2 * kQrQuietZone;
  Grid grid(side, std::vector<bool>(side, false));
  for (int y = 0; y < matrix.width; ++y)
    for (int x = 0; x < matrix.width; ++x) grid[y + kQrQuietZone][x + kQrQuietZone] = matrix.Dark(x, y);
  return grid;
}

// The seven-module square in a corner: dark ring, light ring, dark 3×3 core.
bool IsFinderPattern(const QrMatrix& m, int left, int top) {
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 7; ++x) {
      const int ring = std::max(std::abs(x - 3), std::abs(y - 3));
      if (m.Dark(left + x, top + y) != (ring != 2)) return false;
    }
  }
  return true;
}

// The dark modules of the SVG's path ("Mx yhNv1h-Nz" per run), read back
// into a grid of `side` × `side`; empty when the path says anything else.
Grid GridFromPath(const QString& path, int side) {
  Grid grid(side, std::vector<bool>(side, false));
  static const QRegularExpression run(QStringLiteral("M(\\d+) (\\d+)h(\\d+)v1h-(\\d+)z"));
  for (qsizetype at = 0; at < path.size();) {
    const auto match = run.match(path, at, QRegularExpression::NormalMatch,
                                 QRegularExpression::AnchorAtOffsetMatchOption);
    if (!match.hasMatch() || match.captured(3) != match.captured(4)) return {};
    const int x = match.captured(1).toInt();
    const int y = match.captured(2).toInt();
    const int n = match.captured(3).toInt();
    if (y >= side || x + n > side) return {};
    for (int i = 0; i < n; ++i) grid[y][x + i] = true;
    at += match.capturedLength();
  }
  return grid;
}

}  // namespace

class QrCodeTest : public QObject {
  Q_OBJECT

private slots:
  void theLibrarysMatrixIsReadAsItIs() {
    const QrMatrix m = remoting::EncodeQr(kAddress);
    // 31 bytes at level M take version 3: 29 modules a side.
    QCOMPARE(m.width, 29);
    QCOMPARE(m.dark.size(), std::size_t(29 * 29));
    QVERIFY(IsFinderPattern(m, 0, 0));
    QVERIFY(IsFinderPattern(m, m.width - 7, 0));
    QVERIFY(IsFinderPattern(m, 0, m.width - 7));
    QVERIFY(!IsFinderPattern(m, m.width - 7, m.width - 7));
    // The timing rows between the finders alternate, dark first.
    for (int i = 8; i < m.width - 8; ++i) {
      QCOMPARE(m.Dark(i, 6), i % 2 == 0);
      QCOMPARE(m.Dark(6, i), i % 2 == 0);
    }
    // A longer text takes a bigger symbol; the same text the same one.
    QVERIFY(remoting::EncodeQr(kAddress + std::string(100, 'x')).width > m.width);
    QVERIFY(remoting::EncodeQr(kAddress).dark == m.dark);
  }

  void textsThatFitNoSymbolAreRefused() {
    QVERIFY_THROWS_EXCEPTION(std::length_error, remoting::EncodeQr(std::string(3000, 'a')));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, remoting::EncodeQr(""));
  }

  void theSvgIsWellFormedAndDrawsTheMatrix() {
    const QrMatrix m = remoting::EncodeQr(kAddress);
    const int side = m.width + 2 * kQrQuietZone;
    // A title with markup, both quotes, control characters and a byte that is no UTF-8.
    const std::string title = "<a href=\"x\">'&'</a>\x01\x1B\xFF\xEF\xBF\xBF end";
    const QString svg = QString::fromStdString(remoting::QrSvg(m, title));

    QXmlStreamReader xml(svg);
    QString viewBox, titleText, path, background;
    int elements = 0;
    while (!xml.atEnd()) {
      if (xml.readNext() != QXmlStreamReader::StartElement) continue;
      ++elements;
      if (xml.name() == u"svg") viewBox = xml.attributes().value("viewBox").toString();
      if (xml.name() == u"title") titleText = xml.readElementText();
      if (xml.name() == u"rect") background = xml.attributes().value("fill").toString();
      if (xml.name() == u"path") path = xml.attributes().value("d").toString();
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(elements, 4);  // svg, title, rect, path: nothing came out of the title
    QCOMPARE(viewBox, QStringLiteral("0 0 %1 %1").arg(side));
    QCOMPARE(background, QStringLiteral("#fff"));
    QCOMPARE(titleText, QString::fromUtf8("<a href=\"x\">'&'</a>\uFFFD\uFFFD\uFFFD\uFFFD end"));
    const Grid drawn = GridFromPath(path, side);
    QVERIFY2(!drawn.empty(), qPrintable(path.left(80)));
    QVERIFY(drawn == Expected(m));
  }

  void theTerminalTextDrawsTheMatrixInHalfBlocks() {
    const QrMatrix m = remoting::EncodeQr(kAddress);
    const int side = m.width + 2 * kQrQuietZone;  // 37: the last line's lower half is below the code
    const QStringList lines = QString::fromStdString(remoting::QrHalfBlockText(m)).split('\n');
    QCOMPARE(lines.size(), (side + 1) / 2 + 1);  // and nothing after the last '\n'
    QVERIFY(lines.last().isEmpty());

    // Light is drawn in the foreground colour on a black background.
    Grid drawn(side + 1, std::vector<bool>(side, false));
    for (int row = 0; row < lines.size() - 1; ++row) {
      QString line = lines[row];
      QVERIFY2(line.startsWith("\x1B[40;97m") && line.endsWith("\x1B[0m"), qPrintable(line));
      line = line.mid(8, line.size() - 12);
      QCOMPARE(line.size(), side);
      for (int x = 0; x < side; ++x) {
        const QChar c = line[x];
        QVERIFY(c == u' ' || c == u'\u2588' || c == u'\u2580' || c == u'\u2584');
        drawn[2 * row][x] = c == u' ' || c == u'\u2584';
        drawn[2 * row + 1][x] = c == u' ' || c == u'\u2580';
      }
    }
    QVERIFY(std::all_of(drawn[side].begin(), drawn[side].end(), [](bool dark) { return !dark; }));
    drawn.pop_back();
    QVERIFY(drawn == Expected(m));
  }

  void theWidgetPaintsTheMatrixInWholePixels() {
    TQrCodeWidget widget(4);
    widget.SetText(QString::fromStdString(kAddress));
    const QrMatrix& m = widget.Matrix();
    QVERIFY(m.dark == remoting::EncodeQr(kAddress).dark);
    const int side = m.width + 2 * kQrQuietZone;
    QCOMPARE(widget.size(), QSize(side * 4, side * 4));
    QCOMPARE(widget.accessibleName(), QString::fromStdString(kAddress));

    const QImage image = widget.grab().toImage();
    QCOMPARE(image.size(), widget.size());
    const Grid expected = Expected(m);
    // Every pixel, not just the centres: a module off by one would show.
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QRgb wanted = expected[y / 4][x / 4] ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
        if ((image.pixel(x, y) & 0xFFFFFF) != (wanted & 0xFFFFFF))
          QFAIL(qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
      }
    }
  }
};

PELM_HOST_TEST_MAIN(QrCodeTest)
#include "qr_code_test.moc"
