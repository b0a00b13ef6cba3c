// The front end's user-visible texts (Windows-1251 bytes in the program).
#pragma once

namespace texts {

constexpr const char* kCaptionError = "Ошибка!";
constexpr const char* kCaptionAttention = "Внимание!";
constexpr const char* kCaptionMessage = "Message";

constexpr const char* kPrompt = "Пожалуйста, выберите каталог, где установлена игра:";
constexpr const char* kBrowseButton = "Найти";
constexpr const char* kStartButton = "Старт";
constexpr const char* kCancelButton = "Отмена";
constexpr const char* kBrowserTitle = "Выберите папку с Quorvel";

constexpr const char* kNoFolder = "Пожалуйста, укажите каталог с игрой.";
constexpr const char* kCancelQuestion =
    "Патч устанавливается!\nВы точно хотите отменить процесс?\nИзменения необратимы!";
constexpr const char* kFolderTooLong =
    "Путь к выбранной папке длиннее 255 знаков!\nВыберите папку с более коротким путём.";

constexpr const char* kCheckingLabel = "Проверка ";
constexpr const char* kProcessingLabel = "Обработка ";
constexpr const char* kDone = "Патч установлен!\nСпасибо!";
// %lu: the number of files the patch pass could not update.
constexpr const char* kDoneWithErrors =
    "Патч установлен с ошибками!\nНе обновлено файлов: %lu.\nЭти файлы оставлены без изменений.";

constexpr const char* kDamaged =
    "Установщик повреждён: данные патча не читаются.\nФайлы игры не изменены.";
constexpr const char* kCannotStart =
    "Не удалось открыть окно установщика.\nФайлы игры не изменены.";

}  // namespace texts
