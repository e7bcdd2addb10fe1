# Precompiled headers: the Qt, QCoro and standard headers nearly every source file includes are
# parsed once per target instead of once per file (a test program's compile spent more than half
# its time parsing them). Only library headers go in, never the project's own, so editing a project
# header rebuilds what it rebuilt before. A layer's set holds only headers of the Qt modules it
# links, so the layering holds with it as without it; -DVELLORA_PCH=OFF builds without, to check
# that every file names what it uses.
option(VELLORA_PCH "Precompile the library headers every source file includes" ON)

set(VELLORA_PCH_HEADERS_std
    <algorithm> <array> <chrono> <cmath> <exception> <functional> <map> <memory> <optional> <string>
    <string_view> <utility> <variant> <vector>)
set(VELLORA_PCH_HEADERS_QtCore
    <QByteArray> <QDateTime> <QDir> <QEvent> <QFile> <QFileInfo> <QFuture> <QHash> <QJsonArray>
    <QJsonDocument> <QJsonObject> <QList> <QObject> <QPointer> <QPromise> <QRegularExpression> <QSet>
    <QString> <QStringList> <QTimer> <QUrl> <QVariant> <QVariantAnimation>
    <QCoroTask> <QCoroFuture> <nlohmann/json.hpp>)
set(VELLORA_PCH_HEADERS_QtGui
    <QColor> <QFont> <QFontMetrics> <QIcon> <QImage> <QKeyEvent> <QMouseEvent> <QPainter> <QPainterPath>
    <QPixmap>)
set(VELLORA_PCH_HEADERS_QtWidgets
    <QAbstractButton> <QApplication> <QFrame> <QHBoxLayout> <QLabel> <QLineEdit> <QMenu> <QPushButton>
    <QScrollArea> <QVBoxLayout> <QWidget>)
set(VELLORA_PCH_HEADERS_QtNetwork <QNetworkAccessManager> <QNetworkReply> <QNetworkRequest> <QCoroNetworkReply>)
set(VELLORA_PCH_HEADERS_QtTest <QSignalSpy> <QTemporaryDir> <QTest>)
# The server has no Qt: its HTTP library and JSON.
set(VELLORA_PCH_HEADERS_server <condition_variable> <mutex> <thread> <httplib.h> <nlohmann/json.hpp>)

# Gives `target` a precompiled header of the standard headers and those of the Qt modules named
# (QtCore, QtGui, ...; modules without a list of their own add nothing) or of `server`.
function(vellora_precompile_headers target)
    if(NOT VELLORA_PCH)
        return()
    endif()
    set(headers ${VELLORA_PCH_HEADERS_std})
    foreach(module IN LISTS ARGN)
        list(APPEND headers ${VELLORA_PCH_HEADERS_${module}})
    endforeach()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# Has `target` use the precompiled header of `from`, which must be compiled with the same flags
# (GCC refuses a header made with others: -Winvalid-pch, an error with VELLORA_WERROR).
function(vellora_reuse_precompiled_headers target from)
    if(NOT VELLORA_PCH)
        return()
    endif()
    target_precompile_headers(${target} REUSE_FROM ${from})
    # A program whose own file includes its moc output has nothing else to moc: loading the header
    # for the near-empty file automoc adds would cost more than that file.
    set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp"
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()
