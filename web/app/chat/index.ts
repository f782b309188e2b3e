// The chat pieces other areas use: records, reads and writes, live updates, unread arithmetic, the
// message body and its companions, and the inbox counts.
export * from './records';
export { chatKeys, isChatMutating, MESSAGE_WRITE, REACTION_WRITE, READ_WRITE } from './keys';
export * from './fetchers';
export * from './hooks';
export * from './writes';
export * from './read-marks';
export * from './realtime';
export * from './unread';
export * from './notifications';
export * from './mentions';
export * from './emoji';
export { MessageBody, MessageTextRun, type MessageBodyProps, type RenderText } from './message-body';
export { MemberAvatar, avatarLabel, type AvatarPerson } from './member-avatar';
export { MessageTime, formatMessageTime } from './message-time';
export { EmojiPicker, ReactionBar } from './emoji-picker';
export * from './share-to-chat';
export { ShareToChatDialog, ShareIssueToChat, type ShareToChatDialogProps } from './share-to-chat-dialog';
