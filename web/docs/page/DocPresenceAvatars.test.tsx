import { cleanup, render, screen } from '@testing-library/react';
import { IntlProvider } from 'use-intl';
import { afterEach, describe, expect, it } from 'vitest';
import en from '../../i18n/web/en.json';
import type { Peer } from '../collab/use-doc-collab';
import { DocPresenceAvatars } from './DocPresenceAvatars';

afterEach(cleanup);

const peer = (name: string, editing: boolean): Peer => ({ key: `k-${name}`, name, color: '#123456', editing });
const mount = (peers: Peer[]) =>
  render(
    <IntlProvider locale="en" messages={en}>
      <DocPresenceAvatars peers={peers} />
    </IntlProvider>,
  );

describe('DocPresenceAvatars', () => {
  it('shows nothing without other members', () => {
    const { container } = mount([]);
    expect(container.innerHTML).toBe('');
  });

  it('shows one initial per member, titled with the name, and who is editing', () => {
    mount([peer('ada', false), peer('Bo Lin', true), peer('Cy', true)]);
    const avatars = screen.getAllByRole('listitem');
    expect(avatars.map((a) => [a.textContent, a.getAttribute('title')])).toEqual([
      ['A', 'ada'],
      ['B', 'Bo Lin'],
      ['C', 'Cy'],
    ]);
    expect(screen.getByText(en.Docs.presenceLabel)).toBeTruthy();
    expect(screen.getByText(en.Docs.editingBy.replace('{names}', 'Bo Lin, Cy'))).toBeTruthy();
  });

  it('names nobody as editing when all are only viewing', () => {
    mount([peer('ada', false)]);
    expect(screen.queryByText(/^Editing:/)).toBeNull();
  });
});
