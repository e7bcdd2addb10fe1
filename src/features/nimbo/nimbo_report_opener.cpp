#include "features/nimbo/nimbo_report_opener.h"

#include "core/logging.h"

namespace vellora {

NimboReportOpener nimboReportOpener(VelloraApp &root)
{
    Q_UNUSED(root);
    // Replaced by the report sheet; until then the request is only logged.
    return
        [](ActionContext, Todo todo, std::function<void()>) { qWarning() << "no Nimbo report sheet for" << todo.id; };
}

} // namespace vellora
