#pragma once

#include "ui/editors/forms/widgets/PathPanelPresenting.h"

#include <QList>

namespace pellix::test {

/// An open panel that records what it was asked and answers with `reply` (nothing: the user
/// cancels), at once or, with `answersAtOnce` false, when the test calls `answer`.
class FakePathPanel final : public PathPanelPresenting
{
public:
    void choosePath(QWidget *, const PathPanelRequest &request, Completion completion) override
    {
        requests.append(request);
        if (answersAtOnce)
            completion(reply);
        else
            pending = std::move(completion);
    }

    void answer(const std::optional<QString> &path)
    {
        Completion completion = std::move(pending);
        pending = {};
        if (completion)
            completion(path);
    }

    QList<PathPanelRequest> requests;
    std::optional<QString> reply;
    bool answersAtOnce = true;
    Completion pending;
};

} // namespace pellix::test
