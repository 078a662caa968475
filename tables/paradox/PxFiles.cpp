#include "tables/paradox/PxFiles.h"

#include "tables/Error.h"
#include "tables/io/FileOps.h"

namespace quillora::px {

void replaceFile(const QString& path, const std::function<void(io::File&)>& write, const QString& what)
{
    try {
        io::replaceFile(path, write, what);
    } catch (const FileError& e) {
        // "Não foi possível gravar FOLDER: REASON" names the folder alone; the reason is kept.
        const QString folder = io::folderOf(io::absolute(path));
        const QString folderFailed = QStringLiteral("Não foi possível gravar %1: ").arg(folder);
        if (!e.text().startsWith(folderFailed))
            throw;
        throw FileError(QStringLiteral("Não foi possível gravar %1 %2: %3")
                            .arg(what, io::absolute(path), e.text().mid(folderFailed.size())));
    }
}

}  // namespace quillora::px
