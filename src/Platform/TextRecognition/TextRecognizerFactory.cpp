#include "Platform/TextRecognition/TextRecognizerFactory.h"

#include "Foundation/Logging/Logger.h"
#include "Foundation/System/Bundle.h"
#include "Foundation/System/KeptModule.h"
#include "Platform/TextRecognition/EngineTextRecognizer.h"
#include "Platform/TextRecognition/TextRecognitionEngine.h"
#include "Platform/TextRecognition/UnavailableTextRecognizer.h"

#include <QLibrary>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

std::unique_ptr<TextRecognizer> unavailable(const QString &reason)
{
    static std::atomic_bool logged = false;
    if (!logged.exchange(true))
        KLOG_WARNING(Screenshot, u"Text recognition is unavailable: "_s + reason);
    return std::make_unique<UnavailableTextRecognizer>(reason);
}

} // namespace

std::unique_ptr<TextRecognizer> TextRecognizerFactory::create()
{
    return create(modulePath());
}

std::unique_ptr<TextRecognizer> TextRecognizerFactory::create(const QString &path)
{
    QString error;
    QLibrary *module = KeptModule::load(path, error);
    if (!module)
        return unavailable(error);
    const auto make = reinterpret_cast<MakeTextRecognitionEngine>(module->resolve(kMakeTextRecognitionEngineSymbol));
    TextRecognitionEngine *engine = make ? make() : nullptr;
    if (!engine)
        return unavailable(make ? u"the module made no engine"_s : module->errorString());
    return std::make_unique<EngineTextRecognizer>(std::shared_ptr<TextRecognitionEngine>(engine));
}

QString TextRecognizerFactory::modulePath()
{
    return Bundle::main().bundlePath() + u"/" KESTRIN_MODULE_DIR "/kestrin-ocr-tesseract.so"_s;
}
