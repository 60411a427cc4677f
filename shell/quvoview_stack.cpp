// The window of a file of several frames: a slider under the picture, the
// keys that step through the frames (",", ".", Home, End), the caption
// "NAME [3/12]", the windows derived from it made again for the frame
// shown, and Analyze > Stack > Mean Power Spectrum.
#include "quvoview.h"

#include "analysis.h"
#include "busy_note.h"
#include "command_runner.h"
#include "plotwindow.h"
#include "power_sum.h"
#include "quvodoc.h"
#include "resource.h"
#include "selection.h"
#include "spectrum_edit.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cstring>
#include <new>
#include <regex>

namespace {

constexpr const char* kSliderName = "frameSlider";

// Keeps the frame bar along the bottom of the view's viewport.
class BottomKeeper : public QObject {
public:
    BottomKeeper(QWidget* bar, QWidget* view) : QObject(bar), bar_(bar) { view->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            auto* view = static_cast<QWidget*>(watched);
            bar_->resize(view->width(), bar_->sizeHint().height());
            bar_->move(0, view->height() - bar_->height());
        }
        return false;
    }

private:
    QWidget* bar_;
};

// "NAME [3/12]:FFT" for frame k of count: the frame's place in a caption
// replaced, or added after the name.
std::string withFramePlace(const std::string& caption, int k, int count) {
    static const std::regex place(R"(\[[0-9]+/[0-9]+\])");
    const std::string now = "[" + std::to_string(k + 1) + "/" + std::to_string(count) + "]";
    return std::regex_replace(caption, place, now, std::regex_constants::format_first_only);
}

}  // namespace

void CQuvoView::RegisterStackCommands() {
    for (const UINT id : {ID_STACK_PREVIOUS, ID_STACK_NEXT, ID_STACK_FIRST, ID_STACK_LAST}) {
        OnCommandRange(id, id, [this](UINT which) {
            CQuvoDoc* doc = GetDocument();
            if (!doc || !doc->stack)
                return;
            const int last = doc->stack->frames() - 1;
            // Stepping stops at the ends: no wrap-around.
            const int k = which == ID_STACK_PREVIOUS ? doc->stackFrame - 1
                          : which == ID_STACK_NEXT   ? doc->stackFrame + 1
                          : which == ID_STACK_FIRST  ? 0
                                                     : last;
            ShowFrame(std::clamp(k, 0, last));
        });
        OnUpdateId(id, &CQuvoView::OnUpdateStackCommand);
    }
    OnCommandId(ID_ANALYZE_STACK_MEAN_POWER, &CQuvoView::OnAnalyzeMeanPower);
    OnUpdateId(ID_ANALYZE_STACK_MEAN_POWER, &CQuvoView::OnUpdateStackCommand);
    OnCommandId(ID_ANALYZE_STACK_MEASURE_ALL, &CQuvoView::OnAnalyzeMeasureAllFrames);
    OnCommandId(ID_ANALYZE_LIVE_FFT, &CQuvoView::OnAnalyzeLiveFft);
    OnCommandId(ID_ANALYZE_STACK_PROFILE, &CQuvoView::OnAnalyzeFrameProfile);
    OnUpdateId(ID_ANALYZE_STACK_PROFILE, &CQuvoView::OnUpdateStackCommand);
    OnUpdateId(ID_ANALYZE_STACK_MEASURE_ALL, &CQuvoView::OnUpdateStackCommand);
    OnCommandId(ID_FILTER_WINDOW_SERIES, &CQuvoView::OnFilterWindowSeries);
    OnUpdateRange(ID_FILTER_WINDOW_SERIES, ID_FILTER_WINDOW_SERIES, [this](CCmdUI* ui) {
        CQuvoDoc* doc = GetDocument();
        ui->Enable(doc && doc->stack != nullptr);
        ui->SetCheck(doc && doc->windowSeries ? 1 : 0);
    });
}

void CQuvoView::OnFilterWindowSeries() {
    if (CQuvoDoc* doc = GetDocument(); doc && doc->stack)
        doc->windowSeries = !doc->windowSeries;
}

void CQuvoView::OnUpdateStackCommand(CCmdUI* ui) {
    CQuvoDoc* doc = GetDocument();
    ui->Enable(doc && doc->stack != nullptr);
}

void CQuvoView::AttachFrameSlider() {
    CQuvoDoc* doc = GetDocument();
    auto* area = qobject_cast<QAbstractScrollArea*>(GetWidget());
    if (!doc || !doc->stack || !area || getviewhwnd(this) != doc->stackHandle)
        return;
    QWidget* view = area->viewport();
    if (view->findChild<QWidget*>(QString::fromLatin1(kSliderName), Qt::FindDirectChildrenOnly))
        return;
    auto* bar = new QWidget(view);
    bar->setObjectName(QString::fromLatin1(kSliderName));
    bar->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 2, 6, 2);
    auto* slider = new QSlider(Qt::Horizontal, bar);
    slider->setRange(1, doc->stack->frames());
    slider->setValue(doc->stackFrame + 1);
    slider->setPageStep(std::max(1, doc->stack->frames() / 10));
    slider->setFocusPolicy(Qt::NoFocus);
    slider->setToolTip(QObject::tr("The frame shown; ',' and '.' step, Home and End go to the first and last"));
    auto* label = new QLabel(bar);
    label->setObjectName(QStringLiteral("frameNumber"));
    label->setText(QStringLiteral("%1 / %2").arg(doc->stackFrame + 1).arg(doc->stack->frames()));
    row->addWidget(slider, 1);
    row->addWidget(label);
    QObject::connect(slider, &QSlider::valueChanged, bar, [this](int value) { ShowFrame(value - 1); });
    new BottomKeeper(bar, view);
    bar->resize(view->width(), bar->sizeHint().height());
    bar->move(0, view->height() - bar->height());
    bar->show();
}

void CQuvoView::ShowFrame(int k) {
    CQuvoDoc* doc = GetDocument();
    if (!doc || !doc->stack || k < 0 || k >= doc->stack->frames() || k == doc->stackFrame)
        return;
    const quvo::ImageStack& stack = *doc->stack;
    // A command computing from one of these windows reads its own share of
    // the image it started from; the slots get new containers. The live
    // masked inverses stop before their sources change.
    for (CView* v : doc->GetViews())
        if (auto* qv = dynamic_cast<CQuvoView*>(v))
            qv->StopMaskUpdates();
    // Captions, the slider and the pictures of the windows that show the
    // frame: the stack's own window, or those made from it.
    const auto refresh = [doc, &stack](bool derived) {
        for (CView* v : doc->GetViews()) {
            auto* qv = dynamic_cast<CQuvoView*>(v);
            CFrameWnd* frame = v->GetParentFrame();
            const int h = getviewhwnd(v);
            const bool shown = derived ? std::any_of(doc->derivations.begin(), doc->derivations.end(),
                                                     [h](const CQuvoDoc::Derivation& d) { return d.result == h; })
                                       : h == doc->stackHandle;
            if (!qv || !frame || !shown)
                continue;
            char text[kTitleSize] = {};
            frame->GetWindowText(text, kTitleSize - 1);
            const std::string caption = withFramePlace(text, doc->stackFrame, stack.frames());
            frame->SetWindowText(caption.c_str());
            qv->SetViewTitle(caption.c_str());
            if (auto* area = qobject_cast<QAbstractScrollArea*>(qv->GetWidget()))
                if (QWidget* bar = area->viewport()->findChild<QWidget*>(QString::fromLatin1(kSliderName))) {
                    if (auto* slider = bar->findChild<QSlider*>()) {
                        const QSignalBlocker quiet(slider);
                        slider->setValue(doc->stackFrame + 1);
                    }
                    if (auto* label = bar->findChild<QLabel*>(QStringLiteral("frameNumber")))
                        label->setText(QStringLiteral("%1 / %2").arg(doc->stackFrame + 1).arg(stack.frames()));
                }
            frame->Invalidate(TRUE);
            // The frame itself is painted before the windows made from it
            // are computed, so that it follows the key at once.
            if (!derived)
                v->UpdateWindow();
        }
    };
    try {
        // The frame's planes replace the shown one's.
        doc->docimg.addmember(std::move(*stack.container(k)), doc->stackHandle);
        doc->stackFrame = k;
    } catch (const std::bad_alloc&) {
        AfxMessageBox(("not enough memory to show frame " + std::to_string(k + 1) + " of " + stack.name()).c_str(),
                      MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    refresh(false);
    try {
        // Then every window made from it (or from one made from it) is made
        // again, sources first.
        auto& made = doc->derivations;
        for (auto it = made.begin(); it != made.end();) {
            const VBfns* source = doc->docimg.findmember(it->source);
            if (!source || !doc->docimg.findmember(it->result)) {
                it = made.erase(it);
                continue;
            }
            doc->docimg.addmember(it->operation(*source), it->result);
            ++it;
        }
    } catch (const std::bad_alloc&) {
        AfxMessageBox(("not enough memory to show frame " + std::to_string(k + 1) + " of " + stack.name()).c_str(),
                      MB_OK | MB_ICONEXCLAMATION);
    }
    refresh(true);
    refreshReadout();
}

void CQuvoView::OnAnalyzeMeanPower() {
    CQuvoDoc* doc = GetDocument();
    if (!doc || !doc->stack)
        return;
    std::shared_ptr<const quvo::ImageStack> stack = doc->stack;
    // Of the selection's rectangle, when one is drawn on the frame.
    std::optional<quvo::Region> region;
    if (getviewhwnd(this) == doc->stackHandle)
        if (const std::optional<QRect> r = selectedRectangle())
            region = quvo::Region{r->x(), r->y(), r->width(), r->height()};
    const bool window = doc->windowSeries;
    RunDerived(":MeanPower", [stack, region, window](const VBfns&) {
        quvo::PowerSum power;
        std::unique_ptr<VBfns> last;
        for (int k = 0; k < stack->frames(); ++k) {
            last = stack->container(k);
            if (region)
                *last = quvo::cropRegion(*last, *region);
            if (window)
                *last = quvo::hannWindow(*last);
            power.add(*last);
        }
        // A spectrum window of the frames' size, flag and pixel size, whose
        // values are the mean power; its picture their logarithmic mapping,
        // the zero frequency left out as a spectrum's is.
        VBfns spectrum = last->fft();
        Farray mean = power.mean();
        float& zero = mean.data()[static_cast<std::size_t>(mean.xdim() / 2) * mean.ydim() + mean.ydim() / 2];
        const float dc = zero;
        zero = 0.0f;
        Image bytes = mean.tenlogmagimage();
        zero = dc;
        spectrum.replacerealbytes(std::move(mean), std::move(bytes));
        return spectrum;
    }, false, [doc](int made) {
        // The mean is of every frame: it does not follow the frame shown.
        auto& derived = doc->derivations;
        derived.erase(std::remove_if(derived.begin(), derived.end(), [made](const auto& d) { return d.result == made; }),
                      derived.end());
    }, false);
}

void CQuvoView::OnAnalyzeLiveFft() {
    const std::optional<QRect> rect = selectedRectangle();
    if (!rect) {
        AfxMessageBox("Live FFT needs a rectangle: draw one with Image > Rectangle, then choose Analyze > Live FFT "
                      "again.",
                      MB_OK | MB_ICONINFORMATION);
        return;
    }
    // The rectangle as it is when the spectrum is made again, or as it was
    // when the selection has gone.
    QPointer<Selection> selection = Selection::of(GetWidget());
    const quvo::Region first{rect->x(), rect->y(), rect->width(), rect->height()};
    auto operation = [selection, first](const VBfns& source) {
        quvo::Region region = first;
        if (selection)
            if (const std::optional<QRect> now = selection->rectangle())
                region = quvo::Region{now->x(), now->y(), now->width(), now->height()};
        return quvo::cropRegion(source, region).fft();
    };
    // The first spectrum is computed off the interface thread from the
    // rectangle as it is now; later ones follow the selection here.
    RunDerived(
        ":LiveFFT", [first](const VBfns& source) { return quvo::cropRegion(source, first).fft(); }, false,
        [this, operation](int made) {
            liveWindows.push_back({made, operation});
            // Made again for a new frame from the rectangle as it is then.
            if (CQuvoDoc* doc = GetDocument())
                for (auto& d : doc->derivations)
                    if (d.result == made)
                        d.operation = operation;
        });
}

void CQuvoView::FollowSelection() {
    CQuvoDoc* doc = GetDocument();
    if (!doc || liveWindows.empty() || !selectedRectangle())
        return;
    const VBfns* source = doc->docimg.findmember(getviewhwnd(this));
    for (auto it = liveWindows.begin(); it != liveWindows.end();) {
        if (!source || !doc->docimg.findmember(it->result)) {
            it = liveWindows.erase(it);
            continue;
        }
        try {
            doc->docimg.addmember(it->operation(*source), it->result);
        } catch (const std::bad_alloc&) {
            return;
        }
        for (CView* v : doc->GetViews())
            if (getviewhwnd(v) == it->result)
                if (CFrameWnd* frame = v->GetParentFrame())
                    frame->Invalidate(TRUE);
        ++it;
    }
}

void CQuvoView::OnAnalyzeFrameProfile() {
    CQuvoDoc* doc = GetDocument();
    if (!doc || !doc->stack)
        return;
    std::shared_ptr<const quvo::ImageStack> stack = doc->stack;
    // Of the selection on the stack window, as Measure takes it.
    const MeasureArea area = getviewhwnd(this) == doc->stackHandle ? measureArea() : MeasureArea{};
    const bool selected = area.rectangle || area.ellipse;
    RunWork("Frame Profile", [this, stack, area, selected] {
        auto means = std::make_shared<std::vector<double>>();
        const workers::ProgressSpan all(0.0, 1.0);
        for (int k = 0; k < stack->frames(); ++k) {
            workers::throwIfCancelled();
            means->push_back(Measure(*stack->container(k), area, {}).stats.mean);
            workers::reportProgress(static_cast<std::size_t>(k + 1), static_cast<std::size_t>(stack->frames()));
        }
        return CommandRunner::Apply([this, means, selected] { ShowFrameProfile(*means, selected); });
    });
}

void CQuvoView::ShowFrameProfile(const std::vector<double>& means, bool selected) {
    PlotContent content;
    content.xTitle = QObject::tr("frame");
    content.yTitle = selected ? QObject::tr("mean of the selection") : QObject::tr("mean of the frame");
    content.csv = "frame,mean\n";
    for (std::size_t k = 0; k < means.size(); ++k) {
        content.points.push_back(QPointF(static_cast<double>(k + 1), means[k]));
        content.csv += std::to_string(k + 1) + "," + quvo::formatNumber(means[k]) + "\n";
    }
    content.describe = [means](int i) {
        return QObject::tr("frame %1: mean %2")
            .arg(i + 1)
            .arg(QString::fromStdString(quvo::formatNumber(means[static_cast<std::size_t>(i)])));
    };
    OpenPlot(":FrameProfile", std::move(content));
}
