// Every icon the code names is in the icon font's own name table: an unknown name draws nothing,
// leaving a blank square or a button without its sign.
#include "app/core_modules.h"
#include "components/ui/theme.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

using namespace vdr;

namespace {

// Icon names written as literals in the sources: `icon(QStringLiteral("plus"), …)`,
// `setIconName(QStringLiteral("printer"))`, `iconLabel(…)`, `iconGlyph(…)`, `icon = …`, and the
// second argument of a field or an icon button (`Input(placeholder, QStringLiteral("magnify"))`).
QSet<QString> iconNamesInSources() {
    static const QRegularExpression uses[] = {
        QRegularExpression(
            QStringLiteral(R"re([Ii]con\w*\s*(?:\(|=|\{)\s*QStringLiteral\("([a-z0-9-]+)"\))re")),
        QRegularExpression(QStringLiteral(
            R"re(\b(?:Input|IconButton)\((?:[^;,()]|\([^()]*\))*,\s*QStringLiteral\("([a-z0-9-]+)"\))re")),
    };
    QSet<QString> names;
    for (const char* root : {"/src", "/host"}) {
        QDirIterator it(QStringLiteral(VDR_SOURCE_DIR) + QLatin1String(root), {"*.cpp", "*.h"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(file.readAll());
            for (const QRegularExpression& use : uses)
                for (auto m = use.globalMatch(text); m.hasNext();)
                    names.insert(m.next().captured(1));
        }
    }
    return names;
}

} // namespace

TEST(IconNames, EveryNameTheCodeUsesIsInTheFont) {
    QSet<QString> names = iconNamesInSources();
    // The scan reads the sources it means to: names known to be used are among what it found.
    ASSERT_TRUE(names.contains(QStringLiteral("printer")) && names.contains(QStringLiteral("magnify")));
    for (const AppModule& module : coreModuleTable())
        if (!module.icon.isEmpty())
            names.insert(module.icon);
    for (const QString& name : names)
        EXPECT_FALSE(ui::iconGlyph(name).isEmpty()) << "no icon \"" << name.toStdString() << "\" in the font";
}
