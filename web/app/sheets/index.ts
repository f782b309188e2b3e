export * from "./codec";
export { SharedSheetPreview, type SharedSheetPreviewProps } from "./SharedSheetPreview";
