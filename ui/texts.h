// The front end's user-visible texts as Windows-1251 bytes.
#pragma once

#include "format/cp1251_text.h"
#include "run/messages.h"

namespace texts {

// Shared with the engine's boxes and `orvpatch apply` (run/messages.h).
using messages::kCaptionError;
using messages::kCaptionMessage;
using messages::kPatchInstalled;
constexpr auto kCaptionAttention = cp1251("Внимание!");

constexpr auto kPrompt = cp1251("Пожалуйста, выберите каталог, где установлена игра:");
constexpr auto kBrowseButton = cp1251("Найти");
constexpr auto kStartButton = cp1251("Старт");
constexpr auto kCancelButton = cp1251("Отмена");
constexpr auto kBrowserTitle = cp1251("Выберите папку с Quorvel");

constexpr auto kNoFolder = cp1251("Пожалуйста, укажите каталог с игрой.");
constexpr auto kCancelQuestion = cp1251(
    "Патч устанавливается!\nВы точно хотите отменить процесс?\nИзменения необратимы!");
// Without COM only browsing is lost: ReadFolderBox still takes a typed path, hence the advice.
constexpr auto kBrowserUnavailable = cp1251(
    "Окно выбора папки недоступно.\nВпишите путь к папке с игрой вручную.");
// GetDir compares with package::kMaxPathLength, so the 255 spelled out here must change with it.
constexpr auto kFolderTooLong = cp1251(
    "Путь к выбранной папке длиннее 255 знаков!\nВыберите папку с более коротким путём.");
// Shared by GetDir and ReadFolderBox, so the wording has to suit both a browsed and a typed path.
constexpr auto kFolderNotInCp1251 = cp1251(
    "В пути к папке есть знаки, которых нет в кодировке Windows-1251!\nВыберите другую папку.");

constexpr auto kCheckingLabel = cp1251("Проверка ");
constexpr auto kProcessingLabel = cp1251("Обработка ");
constexpr auto kRemovingLabel = cp1251("Удаление ");
// %lu: the number of files the patch pass could not update.
constexpr auto kDoneWithErrors = cp1251(
    "Патч установлен с ошибками!\nНе обновлено файлов: %lu.\nЭти файлы оставлены без изменений.");

constexpr auto kDamaged = cp1251(
    "Установщик повреждён: данные патча не читаются.\nФайлы игры не изменены.");
// Covers both a failed class registration and a failed window creation, each before the run object
// exists.
constexpr auto kCannotStart = cp1251(
    "Не удалось открыть окно установщика.\nФайлы игры не изменены.");

}  // namespace texts
